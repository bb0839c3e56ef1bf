#pragma once
// The app shell as QML sees it: the view-models of root, sign-in and tabs.

#include "app/KIVAppRoot.h"
#include "app/KIVRootTabs.h"
#include "app/KIVSignInView.h"

#include <QtQml/qqml.h>

struct KIVAppRootForeign {
    Q_GADGET
    QML_FOREIGN(KIVAppRoot)
    QML_NAMED_ELEMENT(KIVAppRootModel)
};

struct KIVSignInViewForeign {
    Q_GADGET
    QML_FOREIGN(KIVSignInView)
    QML_NAMED_ELEMENT(KIVSignInViewModel)
};

struct KIVRootTabsForeign {
    Q_GADGET
    QML_FOREIGN(KIVRootTabs)
    QML_NAMED_ELEMENT(KIVRootTabsModel)
};

#pragma once
// The app shell as QML sees it: the design tokens and the view-models of root, sign-in and tabs.

#include "app/KIVAppRoot.h"
#include "app/KIVRootTabs.h"
#include "app/KIVSignInView.h"
#include "app/KivDesign.h"

#include <QtQml/qqml.h>

struct KivDesignForeign {
    Q_GADGET
    QML_FOREIGN(KivDesign)
    QML_NAMED_ELEMENT(KivDesign)
    QML_SINGLETON
};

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

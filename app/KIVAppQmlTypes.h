#pragma once
// The app shell as QML sees it: the view-models of root, sign-in, tabs and the quick switcher,
// the window's placement and the desktop notifications' switch.

#include "app/KIVAppRoot.h"
#include "app/KIVDesktopNotifier.h"
#include "app/KIVQuickSwitcher.h"
#include "app/KIVRootTabs.h"
#include "app/KIVSignInView.h"
#include "app/KIVWindowPlacement.h"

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

struct KIVWindowPlacementForeign {
    Q_GADGET
    QML_FOREIGN(KIVWindowPlacement)
    QML_NAMED_ELEMENT(KIVWindowPlacement)
};

struct KIVDesktopNotifierForeign {
    Q_GADGET
    QML_FOREIGN(KIVDesktopNotifier)
    QML_NAMED_ELEMENT(KIVDesktopNotifier)
    QML_UNCREATABLE("The root owns the notifier.")
};

struct KIVQuickSwitcherForeign {
    Q_GADGET
    QML_FOREIGN(KIVQuickSwitcher)
    QML_NAMED_ELEMENT(KIVQuickSwitcherModel)
};

#pragma once
// The app shell as QML sees it: the view-models of root, sign-in, tabs and the quick switcher,
// the window's placement, the desktop notifications' switch and the shortcuts kept from
// text fields.

#include "app/KIVAppRoot.h"
#include "app/KIVDesktopNotifier.h"
#include "app/KIVQuickSwitcherModel.h"
#include "app/KIVReservedShortcut.h"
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

struct KIVQuickSwitcherModelForeign {
    Q_GADGET
    QML_FOREIGN(KIVQuickSwitcherModel)
    QML_NAMED_ELEMENT(KIVQuickSwitcherModel)
};

struct KIVReservedShortcutForeign {
    Q_GADGET
    QML_FOREIGN(KIVReservedShortcut)
    QML_NAMED_ELEMENT(KIVReservedShortcut)
};

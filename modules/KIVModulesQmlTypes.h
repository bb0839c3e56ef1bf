#pragma once
// The module screens as QML sees them.

#include "modules/KIVModuleList.h"
#include "modules/KIVModuleScreen.h"

#include <QtQml/qqml.h>

struct KIVModuleListForeign {
    Q_GADGET
    QML_FOREIGN(KIVModuleList)
    QML_NAMED_ELEMENT(KIVModuleListModel)
};

struct KIVModuleScreenForeign {
    Q_GADGET
    QML_FOREIGN(KIVModuleScreen)
    QML_NAMED_ELEMENT(KIVModuleScreenModel)
};

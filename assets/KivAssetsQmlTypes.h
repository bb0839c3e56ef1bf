#pragma once
// The design tokens as QML sees them: one instance per engine.

#include "assets/KivDesign.h"

#include <QtQml/qqml.h>

struct KivDesignForeign {
    Q_GADGET
    QML_FOREIGN(KivDesign)
    QML_NAMED_ELEMENT(KivDesign)
    QML_SINGLETON
};

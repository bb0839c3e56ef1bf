#pragma once
// The registration screen's model as QML sees it.

#include "registration/KIVRegistrationView.h"

#include <QtQml/qqml.h>

struct KIVRegistrationViewForeign {
    Q_GADGET
    QML_FOREIGN(KIVRegistrationView)
    QML_NAMED_ELEMENT(KIVRegistrationViewModel)
};

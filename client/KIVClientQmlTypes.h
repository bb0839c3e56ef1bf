#pragma once
// The client as QML sees it: made by the app root in C++, handed to every screen.

#include "client/KIVAPI.h"

#include <QtQml/qqml.h>

struct KIVAPIForeign {
    Q_GADGET
    QML_FOREIGN(KIVAPI)
    QML_NAMED_ELEMENT(KIVAPI)
    QML_UNCREATABLE("The app root owns the one client.")
};

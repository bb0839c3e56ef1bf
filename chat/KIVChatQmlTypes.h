#pragma once
// The chat screen's C++ types as QML sees them.

#include "chat/KIVChatMessageList.h"
#include "chat/KIVChatView.h"

#include <QtQml/qqml.h>

struct KIVChatViewForeign {
    Q_GADGET
    QML_FOREIGN(KIVChatView)
    QML_NAMED_ELEMENT(KIVChatViewModel)
};

struct KIVChatMessageListForeign {
    Q_GADGET
    QML_FOREIGN(KIVChatMessageList)
    QML_NAMED_ELEMENT(KIVChatMessageList)
    QML_UNCREATABLE("The chat screen owns its message list.")
};

#pragma once
// The chat events of the live stream: a message in one of the user's conversations (with the
// sender's display name, for a notification) and a conversation the user was added to.

#include "chat/KIVChatRecords.h"

struct KIVMessageEvent {
    QString conversationID;
    KIVMessageDTO message;
    QString senderDisplayName;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVMessageEvent;
        return std::tuple{required("conversation_id", &R::conversationID), required("message", &R::message),
                          defaulted("sender_display_name", &R::senderDisplayName, "")};
    }
};

struct KIVConversationEvent {
    KIVConversationDTO conversation;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("conversation", &KIVConversationEvent::conversation)};
    }
};

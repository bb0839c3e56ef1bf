#pragma once
// The records of the chat endpoints: conversations, messages, the user lookup, and the
// bodies of sending a message, adding a contact and creating a conversation.

#include "client/KIVWire.h"

#include <QString>
#include <optional>
#include <vector>

struct KIVConversationDTO {
    QString id;
    QString kind;
    QString title;
    QString role;
    std::vector<QString> memberUserIDs;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVConversationDTO;
        return std::tuple{required("id", &R::id), required("kind", &R::kind), defaulted("title", &R::title, ""),
                          defaulted("role", &R::role, ""),
                          defaulted("member_user_ids", &R::memberUserIDs, std::vector<QString>{})};
    }
    bool operator==(const KIVConversationDTO&) const = default;
};

struct KIVConversationsResponse {
    std::vector<KIVConversationDTO> conversations;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("conversations", &KIVConversationsResponse::conversations)};
    }
};

struct KIVMessageDTO {
    QString id;
    std::optional<QString> conversationID;
    QString senderUserID;
    QString kind;
    QString body;
    QString createdAt; // opaque: shown as received

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVMessageDTO;
        return std::tuple{required("id", &R::id),
                          required("kind", &R::kind),
                          required("body", &R::body),
                          optional("conversation_id", &R::conversationID),
                          required("sender_user_id", &R::senderUserID),
                          required("created_at", &R::createdAt)};
    }
    bool operator==(const KIVMessageDTO&) const = default;
};

struct KIVMessagesResponse {
    std::vector<KIVMessageDTO> messages;
    QString nextBeforeID; // required on the wire, never used: there is no paging

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVMessagesResponse;
        return std::tuple{required("messages", &R::messages), required("next_before_id", &R::nextBeforeID)};
    }
};

struct KIVPublicUser {
    QString id;
    QString username;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("id", &KIVPublicUser::id), required("username", &KIVPublicUser::username)};
    }
};

struct KIVSendMessageBody {
    QString kind = QStringLiteral("text");
    QString body;
    QString clientMessageID;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVSendMessageBody;
        return std::tuple{required("kind", &R::kind), required("body", &R::body),
                          required("client_message_id", &R::clientMessageID)};
    }
};

// Built from a user id alone; the other fields keep their defaults.
struct KIVContactBody {
    QString user_id;
    QString alias;
    bool favorite = false;
    bool blocked = false;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVContactBody;
        return std::tuple{required("user_id", &R::user_id), defaulted("alias", &R::alias, ""),
                          defaulted("favorite", &R::favorite, false), defaulted("blocked", &R::blocked, false)};
    }
};

// Built from the member list alone: a direct conversation without a title.
struct KIVCreateConversationBody {
    QString kind = QStringLiteral("direct");
    std::vector<QString> member_user_ids;
    QString title;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVCreateConversationBody;
        return std::tuple{defaulted("kind", &R::kind, "direct"), required("member_user_ids", &R::member_user_ids),
                          defaulted("title", &R::title, "")};
    }
};

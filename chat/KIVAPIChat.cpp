// The chat operations of the client: conversation list, messages, sending, and starting a
// direct chat by Kiv ID. They keep no state in the client; the caller owns every result.

#include "chat/KIVChatRecords.h"
#include "chat/KIVKivID.h"
#include "client/KIVAPI.h"
#include "client/KIVOrigin.h"

#include <QUuid>
#include <algorithm>

namespace {

QString messagesPath(const QString& conversationID)
{
    // The id is data: one segment, whatever characters the server put into it.
    return QStringLiteral("/v1/communication/conversations/") + kivPathSegment(conversationID) +
        QStringLiteral("/messages");
}

} // namespace

QCoro::Task<std::vector<KIVConversationDTO>> KIVAPI::conversations(std::stop_token stop)
{
    auto reply = co_await request<KIVConversationsResponse>(QStringLiteral("/v1/communication/conversations"),
                                                            QStringLiteral("GET"), std::move(stop));
    co_return std::move(reply.conversations);
}

QCoro::Task<std::vector<KIVMessageDTO>> KIVAPI::messages(QString conversationID, std::stop_token stop)
{
    // No paging parameters: the server's default page, and next_before_id is dropped.
    auto reply = co_await request<KIVMessagesResponse>(messagesPath(conversationID), QStringLiteral("GET"),
                                                       std::move(stop));
    std::reverse(reply.messages.begin(), reply.messages.end());
    co_return std::move(reply.messages);
}

QCoro::Task<KIVMessageDTO> KIVAPI::sendMessage(QString conversationID, QString text)
{
    KIVSendMessageBody body;
    body.body = std::move(text);
    // A fresh id on every call, so a repeated send is a new message.
    body.clientMessageID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    co_return co_await request<KIVMessageDTO>(messagesPath(conversationID), QStringLiteral("POST"), body);
}

QCoro::Task<KIVConversationDTO> KIVAPI::startChat(QString typedKivID)
{
    const QString kivID = kivNormalisedKivID(typedKivID);
    if (!kivIsValidKivID(kivID))
        throw KIVServiceError::unavailable(tr("Enter a valid Kiv ID."));

    // Each step fails the whole operation; nothing done before is undone.
    const auto user = co_await request<KIVPublicUser>(QStringLiteral("/v1/identity/users/") + kivPathSegment(kivID),
                                                      QStringLiteral("GET"));
    KIVContactBody contact;
    contact.user_id = user.id;
    co_await request<EmptyResponse>(QStringLiteral("/v1/communication/contacts"), QStringLiteral("POST"), contact);
    KIVCreateConversationBody conversation;
    conversation.member_user_ids = {user.id};
    co_return co_await request<KIVConversationDTO>(QStringLiteral("/v1/communication/conversations"),
                                                   QStringLiteral("POST"), conversation);
}

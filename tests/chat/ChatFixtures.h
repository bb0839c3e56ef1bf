#pragma once
// Reply bodies of a small chat world for the test server.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace chatfixtures {

inline const QString conversationsPath = QStringLiteral("/v1/communication/conversations");

inline QString messagesPath(const QString& conversationID)
{
    return conversationsPath + QLatin1Char('/') + conversationID + QStringLiteral("/messages");
}

inline QByteArray conversation(const QString& id, const QString& title = {},
                               const QString& kind = QStringLiteral("direct"))
{
    return QStringLiteral(R"({"id":"%1","kind":"%2","title":"%3"})").arg(id, kind, title).toUtf8();
}

inline QByteArray conversationList(const QStringList& ids)
{
    QByteArrayList items;
    for (const QString& id : ids)
        items << conversation(id, QStringLiteral("Chat ") + id);
    return "{\"conversations\":[" + items.join(',') + "]}";
}

inline QByteArray message(const QString& id, const QString& body,
                          const QString& createdAt = QStringLiteral("2026-01-02T10:00:00Z"))
{
    return QStringLiteral(
               R"({"id":"%1","conversation_id":"c","sender_user_id":"u1","kind":"text","body":"%2","created_at":"%3"})")
        .arg(id, body, createdAt)
        .toUtf8();
}

// A page as the server sends it, newest first: the client shows it reversed.
inline QByteArray messagePage(const QStringList& newestFirstIds)
{
    QByteArrayList items;
    for (const QString& id : newestFirstIds)
        items << message(id, QStringLiteral("text ") + id);
    return "{\"messages\":[" + items.join(',') + "],\"next_before_id\":\"\"}";
}

// A message event of the live stream: `messageJson` (as message() makes it) in a conversation.
inline QByteArray messageEvent(const QString& conversationID, const QByteArray& messageJson)
{
    return "{\"conversation_id\":\"" + conversationID.toUtf8() + "\",\"message\":" + messageJson +
        ",\"sender_display_name\":\"Anna\"}";
}

} // namespace chatfixtures

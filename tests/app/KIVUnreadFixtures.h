#pragma once
// Two conversations as the server lists them, and a message event for one of them: what the
// unread counts of the launcher and the tray are made from.
#include <QByteArray>
#include <QString>

inline const char* kivTwoConversations = R"({"conversations":[{"id":"c1","kind":"direct"},{"id":"c2","kind":"group"}]})";

// Message number `n` of `conversation`, from someone else.
inline QByteArray kivMessageEvent(const char* conversation, int n)
{
    return QStringLiteral(R"({"conversation_id":"%1","message":{"id":"m%2","kind":"text","body":"hi",)"
                          R"("sender_user_id":"u2","created_at":"2026-12-16T10:00:00Z"}})")
        .arg(QLatin1String(conversation))
        .arg(n)
        .toUtf8();
}

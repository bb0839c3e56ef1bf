#pragma once
// What happens in the user's conversations while the session lasts, as the live stream tells
// it: messages and new conversations for whichever chat screen is open, and which
// conversations hold messages the user has not seen (for the Chats tab and the screen's marks).
// One per client, created on first use and living as long as the client.

#include "chat/KIVChatRecords.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class KIVAPI;

Q_DECLARE_METATYPE(KIVMessageDTO)
Q_DECLARE_METATYPE(KIVConversationDTO)

class KIVChatActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadChanged)

public:
    // The activity of `api`'s session.
    static KIVChatActivity* of(KIVAPI* api);

    int unreadCount() const { return int(m_unread.size()); }
    bool isUnread(const QString& conversationID) const { return m_unread.contains(conversationID); }
    // The conversation on screen now ("" for none): its messages arrive read.
    void setViewing(const QString& conversationID);
    const QString& viewing() const { return m_viewing; }
    void markRead(const QString& conversationID);

signals:
    void messageArrived(const QString& conversationID, const KIVMessageDTO& message);
    // A message someone else wrote (a notification may tell of it).
    void incomingMessage(const QString& conversationID, const QString& senderDisplayName, const QString& body);
    void conversationAdded(const KIVConversationDTO& conversation);
    // The stream could not resume: lists shown may lack what happened meanwhile.
    void resyncNeeded();
    void unreadChanged();

private:
    explicit KIVChatActivity(KIVAPI* api);
    void eventArrived(const QString& type, const QByteArray& data);

    QPointer<KIVAPI> m_api;
    QSet<QString> m_unread;
    QString m_viewing;
};

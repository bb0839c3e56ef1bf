#pragma once
// What happens in the user's conversations while the session lasts, as the live stream tells
// it: messages and new conversations for whichever chat screen is open, and which
// conversations hold messages the user has not seen (for the Chats tab and the screen's marks).
// Only a conversation the user can open counts as unread: one the last conversation list
// lacked is looked for by reading the list again, at most once every few seconds however many
// events name it. One per client, created on first use and living as long as the client.

#include "chat/KIVChatRecords.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <stop_token>
#include <vector>

class KIVAPI;

Q_DECLARE_METATYPE(KIVMessageDTO)
Q_DECLARE_METATYPE(KIVConversationDTO)

class KIVChatActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadChanged)

public:
    // Unknown conversations waiting for the next list; more are not remembered.
    static constexpr int mostAwaited = 256;

    // The activity of `api`'s session.
    static KIVChatActivity* of(KIVAPI* api);

    int unreadCount() const { return int(m_unread.size()); }
    bool isUnread(const QString& conversationID) const { return m_unread.contains(conversationID); }
    // The conversation on screen now ("" for none): its messages arrive read.
    void setViewing(const QString& conversationID);
    const QString& viewing() const { return m_viewing; }
    // Whether the window is on screen at all: while it is hidden or minimised, the conversation
    // it shows reads nothing; shown again, that conversation has been read.
    void setOnScreen(bool onScreen);
    void markRead(const QString& conversationID);
    // The user's conversations as a list just loaded says (whoever loaded it).
    void setConversations(const std::vector<KIVConversationDTO>& conversations);
    void setReloadIntervalForTests(int ms) { m_reloadIntervalMs = ms; }

signals:
    void messageArrived(const QString& conversationID, const KIVMessageDTO& message);
    // A message someone else wrote (a notification may tell of it).
    void incomingMessage(const QString& conversationID, const QString& senderDisplayName, const QString& body);
    void conversationAdded(const KIVConversationDTO& conversation);
    // The list was read again because events named conversations it lacked.
    void conversationsReloaded(const std::vector<KIVConversationDTO>& conversations);
    // The stream could not resume: lists shown may lack what happened meanwhile.
    void resyncNeeded();
    void unreadChanged();

private:
    explicit KIVChatActivity(KIVAPI* api);
    void eventArrived(const QString& type, const QByteArray& data);
    void unreadIn(const QString& conversationID);
    void reloadSoon();
    QCoro::Task<> reload();
    void reset();

    QPointer<KIVAPI> m_api;
    QSet<QString> m_unread;
    QString m_viewing;
    bool m_onScreen = true;
    QSet<QString> m_known;   // the conversations of the last list, and those announced since
    QSet<QString> m_awaited; // unknown ones with a message, until a list says whether they exist
    bool m_reloading = false;
    int m_reloadIntervalMs = 5000;
    QElapsedTimer m_lastReload;
    QTimer m_reloadTimer;
    std::stop_source m_reloadStop;
};

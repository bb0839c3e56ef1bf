#pragma once
// The chat screen's state and actions: the conversation list, the one active conversation
// and its messages, per-conversation drafts, starting a direct chat and sending. While shown it
// follows the live stream: messages of the open conversation are appended, others mark their
// conversation unread, new conversations join the list.
// The QML layout (KIVChatView.qml) binds to it and reports appearance through appear()/disappear().

#include "chat/KIVChatActivity.h"
#include "chat/KIVChatMessageList.h"
#include "chat/KIVChatRecords.h"
#include "client/KIVAPI.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <stop_token>
#include <vector>

class KIVChatViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString title READ title NOTIFY activeChanged)
    Q_PROPERTY(QString activeID READ activeID NOTIFY activeChanged)
    Q_PROPERTY(bool hasActive READ hasActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantList strip READ strip NOTIFY conversationsChanged)
    Q_PROPERTY(bool stripVisible READ stripVisible NOTIFY conversationsChanged)
    Q_PROPERTY(KIVChatMessageList* messages READ messageList CONSTANT)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(bool startingChat READ startingChat NOTIFY startingChatChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool listPending READ listPending NOTIFY statusChanged)
    Q_PROPERTY(bool canStartChat READ canStartChat NOTIFY canStartChatChanged)
    Q_PROPERTY(bool composerEnabled READ composerEnabled NOTIFY composerEnabledChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)

public:
    explicit KIVChatViewModel(QObject* parent = nullptr);
    explicit KIVChatViewModel(KIVAPI* api, QObject* parent = nullptr);
    ~KIVChatViewModel() override;

    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);

    const std::vector<KIVConversationDTO>& conversations() const { return m_conversations; }
    const std::optional<KIVConversationDTO>& active() const { return m_active; }
    const std::vector<KIVMessageDTO>& messages() const { return m_messages.messages(); }
    KIVChatMessageList* messageList() { return &m_messages; }
    const QString& username() const { return m_username; }
    void setUsername(const QString& username);
    bool startingChat() const { return m_startingChat; }
    bool sending() const { return m_sending; }
    const QString& status() const { return m_status; }
    // True while the status line still says the list is loading: nothing has come back yet, neither
    // the list nor a failure nor any other message.
    bool listPending() const { return m_listPending; }

    // Display name of a conversation: its title, else "Group" or "Direct chat".
    static QString label(const KIVConversationDTO& conversation);
    QString title() const;
    QString activeID() const { return m_active ? m_active->id : QString(); }
    bool hasActive() const { return m_active.has_value(); }
    QVariantList strip() const;
    bool stripVisible() const { return m_conversations.size() >= 2; }
    QString draft() const;
    void setDraft(const QString& text);
    bool canStartChat() const;
    bool composerEnabled() const;
    bool canSend() const;

    // The page tells the screen when it is shown and hidden.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // A tap in the conversation strip.
    Q_INVOKABLE void choose(int index);
    void choose(const KIVConversationDTO& conversation);
    // Opens the conversation with this id (a notification's click), once the list holds it.
    Q_INVOKABLE void openConversation(const QString& conversationID);
    // Button tasks: they run to completion even when the screen goes away.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startChat();
    Q_INVOKABLE void send();

    // The screen's operations, awaitable for tests; none fails outward.
    QCoro::Task<> loadConversations(std::stop_token stop = {});
    QCoro::Task<> loadMessages(std::stop_token stop = {});
    QCoro::Task<> startChatTask();
    QCoro::Task<> sendTask();

signals:
    void apiChanged();
    void activeChanged();
    void conversationsChanged();
    void draftChanged();
    void usernameChanged();
    void startingChatChanged();
    void sendingChanged();
    void statusChanged();
    void canStartChatChanged();
    void composerEnabledChanged();
    void canSendChanged();

private:
    // False once the screen is gone or being torn down: resumed coroutines touch nothing.
    static bool alive(const QPointer<KIVChatViewModel>& self) { return self && !self->m_destroying; }

    // Sets the active conversation; a new id (or, with `reload`, the same id chosen again)
    // cancels the message load in progress and starts the next one.
    void setActive(KIVConversationDTO conversation, bool reload);
    void restartMessageLoad();
    void setStatus(const QString& status);
    void setStartingChat(bool starting);
    void setSending(bool sending);
    void setDraftFor(const QString& conversationID, const QString& text);
    void followActivity();
    // Drafts outlive the process through the client's draft store; a restart brings them back.
    void followDrafts();
    void takeRestoredDrafts();
    static QString draftKey(const QString& conversationID) { return draftPrefix + conversationID; }
    static inline const QString draftPrefix = QStringLiteral("chat/");
    void updateViewing();
    void messageArrived(const QString& conversationID, const KIVMessageDTO& message);
    void conversationAdded(const KIVConversationDTO& conversation);
    // A list just loaded: the active conversation, a pending open and the status follow it.
    void showConversations(std::vector<KIVConversationDTO> list);
    void resync();

    QPointer<KIVAPI> m_api;
    std::vector<KIVConversationDTO> m_conversations;
    std::optional<KIVConversationDTO> m_active;
    KIVChatMessageList m_messages;
    QHash<QString, QString> m_drafts;
    QString m_username;
    bool m_startingChat = false;
    QString m_status;
    bool m_listPending = true;
    bool m_sending = false;

    QPointer<KIVChatActivity> m_activity;
    // Messages of the open conversation that arrived while its load was under way: the loaded
    // list may have been read before them.
    std::vector<KIVMessageDTO> m_arrivedDuringLoad;
    bool m_loadingMessages = false;
    QString m_pendingOpen; // asked for before the list held it

    bool m_appeared = false;
    bool m_destroying = false;
    std::stop_source m_presence;    // the conversation load tied to the screen's appearance
    std::stop_source m_messageLoad; // the message load tied to the active conversation's id
};

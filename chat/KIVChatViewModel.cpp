/*
 * Keeps the chat screen's state for QML: it loads the conversation list and the open
 * conversation's messages in coroutines and merges live events into both. appear() starts the two
 * loads, each with its own stop source; showConversations() opens the first conversation if none
 * is open, and setActive() then starts that one's message load. The screen can be hidden, switched
 * or destroyed while a reply is awaited, so each coroutine checks after the wait that its result
 * still applies. Drafts are held per conversation id and mirrored to the client's draft store.
 */
#include "chat/KIVChatViewModel.h"

#include "client/KIVDraftStore.h"
#include "client/KIVLogging.h"
#include "client/KIVScreenTask.h"

#include <QVariantMap>
#include <algorithm>
#include <utility>

KIVChatViewModel::KIVChatViewModel(QObject* parent)
    : QObject(parent)
    , m_status(tr("Loading conversations…"))
{
    // canStartChat, composerEnabled and canSend are computed on each read, so QML learns of a
    // change only when one of their inputs passes its signal on here.
    auto derived = [this] {
        emit canStartChatChanged();
        emit composerEnabledChanged();
        emit canSendChanged();
    };
    connect(this, &KIVChatViewModel::usernameChanged, this, derived);
    connect(this, &KIVChatViewModel::startingChatChanged, this, derived);
    connect(this, &KIVChatViewModel::sendingChanged, this, derived);
    connect(this, &KIVChatViewModel::activeChanged, this, derived);
    connect(this, &KIVChatViewModel::draftChanged, this, derived);
}

KIVChatViewModel::KIVChatViewModel(KIVAPI* api, QObject* parent)
    : KIVChatViewModel(parent)
{
    m_api = api;
    followActivity();
    followDrafts();
}

KIVChatViewModel::~KIVChatViewModel()
{
    // A screen that goes away no longer reads the conversation it showed.
    m_appeared = false;
    // Must come before m_destroying is set: updateViewing() does nothing after that, and the
    // activity would go on counting the conversation as being read.
    updateViewing();
    // Loads still in flight are aborted; their coroutines resume now and must see a dead screen.
    m_destroying = true;
    m_presence.request_stop();
    m_messageLoad.request_stop();
    // The drafts live as long as the screen, as they always did; when the app quits, the store
    // is closed first and the file keeps them for the next start.
    if (m_api)
        m_api->drafts()->removeAll(draftPrefix);
}

void KIVChatViewModel::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    // Done while m_api still points to the old client; the old activity is disconnected in
    // followActivity().
    if (m_api)
        disconnect(m_api->drafts(), nullptr, this, nullptr);
    m_api = api;
    followActivity();
    followDrafts();
    emit apiChanged();
}

void KIVChatViewModel::followDrafts()
{
    if (!m_api)
        return;
    connect(m_api->drafts(), &KIVDraftStore::restored, this, &KIVChatViewModel::takeRestoredDrafts);
    // The store may have restored its drafts before this connection existed, so what it already
    // holds is taken at once.
    takeRestoredDrafts();
}

void KIVChatViewModel::takeRestoredDrafts()
{
    // Only conversations this screen has no draft of its own for: what it holds is newer.
    const KIVDraftStore* store = m_api->drafts();
    for (const QString& key : store->keys(draftPrefix)) {
        // With the prefix "chat/", the key "chat/42" gives the conversation id "42".
        const QString conversationID = key.mid(draftPrefix.size());
        if (!m_drafts.contains(conversationID))
            setDraftFor(conversationID, store->text(key));
    }
}

void KIVChatViewModel::followActivity()
{
    if (m_activity)
        disconnect(m_activity, nullptr, this, nullptr);
    m_activity = KIVChatActivity::of(m_api);
    if (!m_activity)
        return;
    connect(m_activity, &KIVChatActivity::messageArrived, this, &KIVChatViewModel::messageArrived);
    connect(m_activity, &KIVChatActivity::conversationAdded, this, &KIVChatViewModel::conversationAdded);
    connect(m_activity, &KIVChatActivity::resyncNeeded, this, &KIVChatViewModel::resync);
    // The unread marks are part of strip(), whose notify signal is conversationsChanged.
    connect(m_activity, &KIVChatActivity::unreadChanged, this, &KIVChatViewModel::conversationsChanged);
    connect(m_activity, &KIVChatActivity::conversationsReloaded, this,
            [this](const std::vector<KIVConversationDTO>& conversations) {
                if (m_appeared)
                    showConversations(conversations);
            });
}

// The activity counts the open conversation as read only while the screen shows it.
void KIVChatViewModel::updateViewing()
{
    if (m_activity && !m_destroying)
        m_activity->setViewing(m_appeared ? activeID() : QString());
}

void KIVChatViewModel::messageArrived(const QString& conversationID, const KIVMessageDTO& message)
{
    // A hidden screen loads afresh when it appears. A conversation the list lacks is the
    // activity's to look for: its list comes back through conversationsReloaded.
    if (!m_appeared || conversationID != activeID())
        return;
    // The message is shown at once and also kept aside, because loadMessages() replaces the whole
    // shown list when its reply comes and then places the kept ones again.
    if (m_loadingMessages)
        m_arrivedDuringLoad.push_back(message);
    m_messages.placeIfNew(message);
}

void KIVChatViewModel::conversationAdded(const KIVConversationDTO& conversation)
{
    if (!m_appeared)
        return;
    if (std::any_of(m_conversations.begin(), m_conversations.end(),
                    [&](const KIVConversationDTO& c) { return c.id == conversation.id; }))
        return;
    m_conversations.insert(m_conversations.begin(), conversation);
    emit conversationsChanged();
    // The first conversation to arrive on an empty screen opens by itself. Passing false is
    // enough: with nothing open before, the id counts as changed and the messages are loaded.
    if (!m_active)
        setActive(conversation, false);
    setStatus(QString());
}

void KIVChatViewModel::resync()
{
    // The stream could not say what happened meanwhile: both lists are read again.
    if (!m_appeared)
        return;
    loadConversations(m_presence.get_token());
    restartMessageLoad();
}

QString KIVChatViewModel::label(const KIVConversationDTO& conversation)
{
    if (!conversation.title.isEmpty())
        return conversation.title;
    return conversation.kind == QLatin1String("group") ? tr("Group") : tr("Direct chat");
}

QString KIVChatViewModel::title() const
{
    return m_active ? label(*m_active) : QStringLiteral("KivChat");
}

QVariantList KIVChatViewModel::strip() const
{
    QVariantList items;
    for (const auto& conversation : m_conversations)
        items.append(QVariantMap{{QStringLiteral("id"), conversation.id},
                                 {QStringLiteral("label"), label(conversation)},
                                 {QStringLiteral("unread"), m_activity && m_activity->isUnread(conversation.id)}});
    return items;
}

QString KIVChatViewModel::draft() const
{
    // With no conversation open the id is empty, so text set then is held under the empty key;
    // setDraftFor() keeps that entry in memory and does not store it.
    return m_drafts.value(activeID());
}

void KIVChatViewModel::setDraft(const QString& text)
{
    setDraftFor(activeID(), text);
}

void KIVChatViewModel::setDraftFor(const QString& conversationID, const QString& text)
{
    // value() gives an empty string for a missing entry too, hence the contains() test. Setting ""
    // on a conversation without an entry still records one, and takeRestoredDrafts() then leaves
    // that conversation alone.
    if (m_drafts.value(conversationID) == text && m_drafts.contains(conversationID))
        return;
    m_drafts.insert(conversationID, text);
    if (m_api && !conversationID.isEmpty())
        m_api->drafts()->setText(draftKey(conversationID), text);
    if (conversationID == activeID())
        emit draftChanged();
}

void KIVChatViewModel::setUsername(const QString& username)
{
    if (m_username == username)
        return;
    m_username = username;
    emit usernameChanged();
}

bool KIVChatViewModel::canStartChat() const
{
    return !m_startingChat && !m_username.trimmed().isEmpty();
}

bool KIVChatViewModel::composerEnabled() const
{
    return m_active && !m_sending;
}

bool KIVChatViewModel::canSend() const
{
    return composerEnabled() && !draft().trimmed().isEmpty();
}

void KIVChatViewModel::setStatus(const QString& status)
{
    // The first call goes through even with an unchanged text, because listPending shares this
    // signal and has to turn false.
    if (m_status == status && !m_listPending)
        return;
    m_status = status;
    m_listPending = false;
    emit statusChanged();
}

void KIVChatViewModel::setStartingChat(bool starting)
{
    if (m_startingChat == starting)
        return;
    m_startingChat = starting;
    emit startingChatChanged();
}

void KIVChatViewModel::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit sendingChanged();
}

void KIVChatViewModel::setActive(KIVConversationDTO conversation, bool reload)
{
    // Compared before the move below overwrites the old conversation.
    const bool idChanged = !m_active || m_active->id != conversation.id;
    m_active = std::move(conversation);
    updateViewing();
    emit activeChanged();
    // draft() looks up the active id, so switching conversations changes its value without any
    // edit.
    emit draftChanged();
    // Choosing the open conversation again empties the list too, so it is loaded again.
    if (idChanged || reload)
        restartMessageLoad();
}

void KIVChatViewModel::restartMessageLoad()
{
    // A stopped source cannot be used again, so each load gets a fresh one. The old load sees its
    // own token stopped and drops its result, even if the same conversation is loaded again.
    m_messageLoad.request_stop();
    m_messageLoad = std::stop_source();
    if (m_appeared)
        loadMessages(m_messageLoad.get_token());
}

void KIVChatViewModel::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    qCDebug(kivScreens) << "chat: appeared";
    // disappear() stopped the previous sources; a load started with their tokens would be
    // cancelled before sending.
    m_presence = std::stop_source();
    m_messageLoad = std::stop_source();
    updateViewing();
    loadConversations(m_presence.get_token());
    // On a first appearance nothing is active and this only clears the list; the messages follow
    // once showConversations() has opened a conversation. On a later one, both loads run side by
    // side.
    loadMessages(m_messageLoad.get_token());
}

void KIVChatViewModel::disappear()
{
    if (!m_appeared)
        return;
    m_appeared = false;
    qCDebug(kivScreens) << "chat: disappeared";
    updateViewing();
    m_presence.request_stop();
    m_messageLoad.request_stop();
}

void KIVChatViewModel::choose(int index)
{
    if (index >= 0 && std::size_t(index) < m_conversations.size())
        choose(m_conversations[std::size_t(index)]);
}

void KIVChatViewModel::choose(const KIVConversationDTO& conversation)
{
    // Cleared before the switch, so the old conversation's messages never stand under the new
    // title.
    m_messages.clear();
    setActive(conversation, true);
}

void KIVChatViewModel::openConversation(const QString& conversationID)
{
    for (const auto& conversation : m_conversations) {
        if (conversation.id == conversationID) {
            m_pendingOpen.clear();
            // A conversation that is already open keeps its messages and is not loaded again.
            if (conversationID != activeID())
                choose(conversation);
            return;
        }
    }
    // Only the latest request is remembered. On a hidden screen it waits for the load that
    // appear() starts.
    m_pendingOpen = conversationID;
    if (m_appeared)
        loadConversations(m_presence.get_token());
}

void KIVChatViewModel::refresh()
{
    // The default token can never be stopped, so disappear() does not cancel this load.
    loadConversations();
}

void KIVChatViewModel::startChat()
{
    startChatTask();
}

void KIVChatViewModel::send()
{
    sendTask();
}

QCoro::Task<> KIVChatViewModel::loadConversations(std::stop_token stop)
{
    if (!m_api)
        co_return;
    // A load cancelled by the screen going away reports like any failure; the next appearance replaces it.
    KIVScreenTask task(this, QStringLiteral("chat: conversation load failed:"), QtDebugMsg);
    task.onlyWhile([this] { return !m_destroying; }).describeInto(&KIVChatViewModel::setStatus);
    qCDebug(kivScreens) << "chat: loading conversations";
    try {
        auto list = co_await m_api->conversations(std::move(stop));
        if (!task.alive())
            co_return;
        qCDebug(kivScreens) << "chat: conversations loaded:" << list.size();
        // The activity gets the list first, since the next call moves it away.
        if (m_activity)
            m_activity->setConversations(list);
        showConversations(std::move(list));
    } catch (...) {
        task.fail();
    }
}

void KIVChatViewModel::showConversations(std::vector<KIVConversationDTO> list)
{
    m_conversations = std::move(list);
    emit conversationsChanged();
    if (!m_pendingOpen.isEmpty()) {
        // The request is used up by this list whether or not it holds the id, so a later reload
        // cannot suddenly switch the conversation.
        const QString wanted = std::exchange(m_pendingOpen, QString());
        for (const auto& conversation : m_conversations)
            if (conversation.id == wanted && conversation.id != activeID())
                choose(conversation);
    }
    // An open conversation stays open even when the new list no longer holds it.
    if (!m_active && !m_conversations.empty())
        setActive(m_conversations.front(), false);
    setStatus(m_conversations.empty() ? tr("No conversations yet.") : QString());
}

QCoro::Task<> KIVChatViewModel::loadMessages(std::stop_token stop)
{
    QPointer<KIVChatViewModel> self(this);
    if (!m_active) {
        m_messages.clear();
        co_return;
    }
    if (!m_api)
        co_return;
    // Copied, because m_active may name another conversation by the time the reply arrives.
    const QString conversationID = m_active->id;
    qCDebug(kivScreens) << "chat: loading messages";
    m_loadingMessages = true;
    m_arrivedDuringLoad.clear();
    try {
        // The token is passed as a copy; it is asked again after the wait.
        auto list = co_await m_api->messages(conversationID, stop);
        // alive() has to be tested first, as activeID() reads members of a screen that may be
        // gone. A dropped load leaves m_loadingMessages untouched, since a newer load may already
        // depend on it.
        if (!alive(self) || stop.stop_requested() || activeID() != conversationID) {
            qCDebug(kivScreens) << "chat: loaded messages dropped, the load was cancelled or superseded";
            co_return;
        }
        qCDebug(kivScreens) << "chat: messages loaded:" << list.size();
        m_loadingMessages = false;
        m_messages.replace(std::move(list));
        // Placed after replace(), which would otherwise discard them.
        for (KIVMessageDTO& arrived : std::exchange(m_arrivedDuringLoad, {}))
            m_messages.placeIfNew(std::move(arrived));
        setStatus(QString());
    } catch (const std::exception& error) {
        qCDebug(kivScreens).noquote() << "chat: message load failed:" << kivLogFailure(error);
        // A reply for a conversation that is no longer open never reaches the screen.
        if (!alive(self) || stop.stop_requested() || activeID() != conversationID)
            co_return;
        m_loadingMessages = false;
        for (KIVMessageDTO& arrived : std::exchange(m_arrivedDuringLoad, {}))
            m_messages.placeIfNew(std::move(arrived));
        setStatus(kivDescribe(error));
    }
}

QCoro::Task<> KIVChatViewModel::startChatTask()
{
    if (m_startingChat || !m_api)
        co_return;
    // The client may be deleted during the first request, so it is checked again before the
    // second.
    QPointer<KIVAPI> api(m_api);
    KIVScreenTask task(this, QStringLiteral("chat: starting a direct chat failed:"));
    task.onlyWhile([this] { return !m_destroying; })
        .describeInto(&KIVChatViewModel::setStatus)
        .busy(&KIVChatViewModel::setStartingChat);
    qCDebug(kivScreens) << "chat: starting a direct chat";
    try {
        // The operation trims, drops the "@", lower-cases and checks the typed text itself.
        auto conversation = co_await api->startChat(m_username);
        if (!task.alive())
            co_return;
        if (!api)
            throw KIVTransportError::cancellation();
        auto list = co_await api->conversations();
        if (!task.alive())
            co_return;
        if (m_activity)
            m_activity->setConversations(list);
        // Set directly and not through showConversations(), which could open the first or a
        // pending conversation before the new chat.
        m_conversations = std::move(list);
        emit conversationsChanged();
        m_messages.clear();
        // Opened even when the reloaded list lacks it; the same conversation again is reloaded.
        setActive(std::move(conversation), true);
        qCDebug(kivScreens) << "chat: direct chat opened";
        // Cleared only on success; after a failure the typed name is still there to correct.
        setUsername(QString());
        setStatus(QString());
    } catch (...) {
        task.fail();
    }
}

QCoro::Task<> KIVChatViewModel::sendTask()
{
    if (m_sending || !m_active || !m_api)
        co_return;
    const QString text = draft().trimmed();
    if (text.isEmpty())
        co_return;
    // The draft stays visible (composer disabled) while the message is under way.
    KIVScreenTask task(this, QStringLiteral("chat: sending failed:"));
    task.onlyWhile([this] { return !m_destroying; })
        .describeInto(&KIVChatViewModel::setStatus)
        .busy(&KIVChatViewModel::setSending);
    // Fixed before the wait, so a switch meanwhile affects neither where the message goes nor
    // whose draft is emptied.
    const QString conversationID = m_active->id;
    qCDebug(kivScreens) << "chat: sending a message";
    try {
        auto message = co_await m_api->sendMessage(conversationID, text);
        qCDebug(kivScreens) << "chat: message sent";
        if (!task.alive())
            co_return;
        // If another conversation is open by now, the message must not appear in its list.
        if (activeID() == conversationID)
            m_messages.placeReplacing(std::move(message));
        // The draft of the conversation sent from, even when another one is open by now.
        setDraftFor(conversationID, QString());
        setStatus(QString());
    } catch (...) {
        // The draft has not been touched at this point, so the text stays for another try.
        task.fail();
    }
}

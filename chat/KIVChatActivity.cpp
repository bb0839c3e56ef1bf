#include "chat/KIVChatActivity.h"

#include "chat/KIVChatEvents.h"
#include "client/KIVAPI.h"
#include "client/KIVEventStream.h"
#include "client/KIVLogging.h"

#include <algorithm>

KIVChatActivity* KIVChatActivity::of(KIVAPI* api)
{
    if (!api)
        return nullptr;
    if (auto* existing = api->findChild<KIVChatActivity*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new KIVChatActivity(api);
}

KIVChatActivity::KIVChatActivity(KIVAPI* api)
    : QObject(api)
    , m_api(api)
{
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { reload(); });
    connect(api->events(), &KIVEventStream::eventArrived, this, &KIVChatActivity::eventArrived);
    // A new session starts with nothing unread and nothing known.
    connect(api, &KIVAPI::accountChanged, this, [this] {
        if (!m_api || !m_api->hasAccount())
            reset();
    });
}

void KIVChatActivity::reset()
{
    m_reloadStop.request_stop();
    m_reloadStop = std::stop_source();
    m_reloadTimer.stop();
    m_reloading = false;
    m_lastReload.invalidate();
    m_known.clear();
    m_awaited.clear();
    m_unread.clear();
    emit unreadChanged();
}

void KIVChatActivity::setViewing(const QString& conversationID)
{
    m_viewing = conversationID;
    if (m_onScreen && !conversationID.isEmpty())
        markRead(conversationID);
}

void KIVChatActivity::setOnScreen(bool onScreen)
{
    m_onScreen = onScreen;
    setViewing(m_viewing);
}

void KIVChatActivity::markRead(const QString& conversationID)
{
    if (m_unread.remove(conversationID))
        emit unreadChanged();
}

void KIVChatActivity::setConversations(const std::vector<KIVConversationDTO>& conversations)
{
    m_known.clear();
    for (const KIVConversationDTO& conversation : conversations)
        m_known.insert(conversation.id);
    // A conversation the list no longer holds cannot be opened, so its mark could never go.
    const qsizetype before = m_unread.size();
    m_unread.removeIf([this](const QString& id) { return !m_known.contains(id); });
    bool changed = m_unread.size() != before;
    for (auto it = m_awaited.begin(); it != m_awaited.end();) {
        if (!m_known.contains(*it)) {
            ++it;
            continue;
        }
        if (!(m_onScreen && *it == m_viewing) && !m_unread.contains(*it)) {
            m_unread.insert(*it);
            changed = true;
        }
        it = m_awaited.erase(it);
    }
    if (changed)
        emit unreadChanged();
}

void KIVChatActivity::unreadIn(const QString& conversationID)
{
    if ((m_onScreen && conversationID == m_viewing) || m_unread.contains(conversationID))
        return;
    if (m_known.contains(conversationID)) {
        m_unread.insert(conversationID);
        emit unreadChanged();
        return;
    }
    if (m_awaited.size() < mostAwaited)
        m_awaited.insert(conversationID);
    reloadSoon();
}

void KIVChatActivity::reloadSoon()
{
    // One reload at a time; the next no sooner than the interval after the last one began.
    if (m_reloading || m_reloadTimer.isActive())
        return;
    const qint64 since = m_lastReload.isValid() ? m_lastReload.elapsed() : m_reloadIntervalMs;
    m_reloadTimer.start(int(std::max<qint64>(0, m_reloadIntervalMs - since)));
}

QCoro::Task<> KIVChatActivity::reload()
{
    QPointer<KIVChatActivity> self(this);
    if (!m_api || m_awaited.isEmpty())
        co_return;
    m_reloading = true;
    m_lastReload.start();
    // Those named before the list was asked for: what the list lacks of them does not exist.
    const QSet<QString> asked = m_awaited;
    qCDebug(kivScreens) << "chat: events named conversations not listed, reading the list";
    try {
        auto list = co_await m_api->conversations(m_reloadStop.get_token());
        if (!self)
            co_return;
        m_reloading = false;
        setConversations(list);
        m_awaited.subtract(asked);
        emit conversationsReloaded(list);
        // Named while the list was on its way: a later list may hold them.
        if (!m_awaited.isEmpty())
            reloadSoon();
    } catch (const std::exception& error) {
        // The next event that names an unknown conversation asks again.
        if (self)
            m_reloading = false;
        qCDebug(kivScreens) << "chat: the list could not be read:" << kivLogFailure(error);
    }
}

void KIVChatActivity::eventArrived(const QString& type, const QByteArray& data)
{
    try {
        if (type == QLatin1String("message")) {
            const auto event = kivDecode<KIVMessageEvent>(data);
            const bool mine = m_api && m_api->account() && m_api->account()->id == event.message.senderUserID;
            emit messageArrived(event.conversationID, event.message);
            if (mine)
                return;
            unreadIn(event.conversationID);
            emit incomingMessage(event.conversationID, event.senderDisplayName, event.message.body);
        } else if (type == QLatin1String("conversation")) {
            const KIVConversationDTO conversation = kivDecode<KIVConversationEvent>(data).conversation;
            m_known.insert(conversation.id);
            emit conversationAdded(conversation);
        } else if (type == QLatin1String("resync")) {
            emit resyncNeeded();
        }
    } catch (const std::exception& error) {
        // An event this client cannot read is skipped; the next load shows what it held.
        qCDebug(kivScreens) << "chat: an event could not be read:" << kivLogFailure(error);
    }
}

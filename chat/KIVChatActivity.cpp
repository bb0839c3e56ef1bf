#include "chat/KIVChatActivity.h"

#include "chat/KIVChatEvents.h"
#include "client/KIVAPI.h"
#include "client/KIVEventStream.h"
#include "client/KIVLogging.h"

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
    connect(api->events(), &KIVEventStream::eventArrived, this, &KIVChatActivity::eventArrived);
    // A new session starts with nothing unread.
    connect(api, &KIVAPI::accountChanged, this, [this] {
        if (!m_api || !m_api->hasAccount()) {
            m_unread.clear();
            emit unreadChanged();
        }
    });
}

void KIVChatActivity::setViewing(const QString& conversationID)
{
    m_viewing = conversationID;
    if (!conversationID.isEmpty())
        markRead(conversationID);
}

void KIVChatActivity::markRead(const QString& conversationID)
{
    if (m_unread.remove(conversationID))
        emit unreadChanged();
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
            if (event.conversationID != m_viewing && !m_unread.contains(event.conversationID)) {
                m_unread.insert(event.conversationID);
                emit unreadChanged();
            }
            emit incomingMessage(event.conversationID, event.senderDisplayName, event.message.body);
        } else if (type == QLatin1String("conversation")) {
            emit conversationAdded(kivDecode<KIVConversationEvent>(data).conversation);
        } else if (type == QLatin1String("resync")) {
            emit resyncNeeded();
        }
    } catch (const std::exception& error) {
        // An event this client cannot read is skipped; the next load shows what it held.
        qCDebug(kivScreens) << "chat: an event could not be read:" << kivLogFailure(error);
    }
}

#include "app/KIVRootTabs.h"

#include "client/KIVEventStream.h"
#include "modules/KIVModules.h"

namespace {

QVariantList toVariantList(const QList<KIVModuleSpec>& modules)
{
    QVariantList list;
    list.reserve(modules.size());
    for (const KIVModuleSpec& module : modules)
        list.append(QVariant::fromValue(module));
    return list;
}

} // namespace

KIVRootTabs::KIVRootTabs(QObject* parent)
    : QObject(parent)
{
}

void KIVRootTabs::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    if (m_api) {
        disconnect(m_api->events(), nullptr, this, nullptr);
        if (m_activity)
            disconnect(m_activity, nullptr, this, nullptr);
    }
    m_api = api;
    m_activity = KIVChatActivity::of(api);
    if (m_api)
        connect(m_api->events(), &KIVEventStream::reconnectingChanged, this, &KIVRootTabs::reconnectingChanged);
    if (m_activity)
        connect(m_activity, &KIVChatActivity::unreadChanged, this, &KIVRootTabs::unreadConversationsChanged);
    emit apiChanged();
    emit unreadConversationsChanged();
    emit reconnectingChanged();
}

int KIVRootTabs::unreadConversations() const
{
    return m_activity ? m_activity->unreadCount() : 0;
}

bool KIVRootTabs::reconnecting() const
{
    return m_api && m_api->events()->reconnecting();
}

void KIVRootTabs::setAccount(const QVariant& account)
{
    if (m_account == account)
        return;
    m_account = account;
    emit accountChanged();
}

const QList<KIVRootTabs::Tab>& KIVRootTabs::tabs()
{
    static const QList<Tab> list = {
        {QT_TR_NOOP("Chats"), QStringLiteral("message")},         {QT_TR_NOOP("KivLive"), QStringLiteral("camera")},
        {QT_TR_NOOP("KivPlus"), QStringLiteral("text.bubble")},   {QT_TR_NOOP("Discover"), QStringLiteral("safari")},
        {QT_TR_NOOP("Me"), QStringLiteral("person.crop.circle")},
    };
    return list;
}

QList<KIVModuleSpec> KIVRootTabs::chatsModules()
{
    return KIVModules::chats();
}

QList<KIVModuleSpec> KIVRootTabs::discoverModules()
{
    return KIVModules::discover() + KIVModules::social() + KIVModules::create();
}

QList<KIVModuleSpec> KIVRootTabs::meModules()
{
    return KIVModules::me();
}

QVariantList KIVRootTabs::tabsValue()
{
    QVariantList list;
    for (const Tab& tab : tabs())
        list.append(QVariantMap{{QStringLiteral("name"), tab.label},
                                {QStringLiteral("label"), tr(tab.label.toUtf8().constData())},
                                {QStringLiteral("symbol"), tab.symbol}});
    return list;
}

QVariantList KIVRootTabs::chatsModulesValue()
{
    return toVariantList(chatsModules());
}

QVariantList KIVRootTabs::discoverModulesValue()
{
    return toVariantList(discoverModules());
}

QVariantList KIVRootTabs::meModulesValue()
{
    return toVariantList(meModules());
}

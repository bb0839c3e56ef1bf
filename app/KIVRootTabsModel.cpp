#include "app/KIVRootTabsModel.h"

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

KIVRootTabsModel::KIVRootTabsModel(QObject* parent)
    : QObject(parent)
{
}

void KIVRootTabsModel::setApi(KIVAPI* api)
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
        connect(m_api->events(), &KIVEventStream::reconnectingChanged, this, &KIVRootTabsModel::reconnectingChanged);
    if (m_activity)
        connect(m_activity, &KIVChatActivity::unreadChanged, this, &KIVRootTabsModel::unreadConversationsChanged);
    emit apiChanged();
    emit unreadConversationsChanged();
    emit reconnectingChanged();
}

int KIVRootTabsModel::unreadConversations() const
{
    return m_activity ? m_activity->unreadCount() : 0;
}

bool KIVRootTabsModel::reconnecting() const
{
    return m_api && m_api->events()->reconnecting();
}

void KIVRootTabsModel::setAccount(const QVariant& account)
{
    if (m_account == account)
        return;
    m_account = account;
    emit accountChanged();
}

const QList<KIVRootTabsModel::Tab>& KIVRootTabsModel::tabs()
{
    static const QList<Tab> list = {
        {QT_TR_NOOP("Chats"), QStringLiteral("message")},         {QT_TR_NOOP("KivLive"), QStringLiteral("camera")},
        {QT_TR_NOOP("KivPlus"), QStringLiteral("text.bubble")},   {QT_TR_NOOP("Discover"), QStringLiteral("safari")},
        {QT_TR_NOOP("Me"), QStringLiteral("person.crop.circle")},
    };
    return list;
}

QList<KIVModuleSpec> KIVRootTabsModel::chatsModules()
{
    return KIVModules::chats();
}

QList<KIVModuleSpec> KIVRootTabsModel::discoverModules()
{
    return KIVModules::discover() + KIVModules::social() + KIVModules::create();
}

QList<KIVModuleSpec> KIVRootTabsModel::meModules()
{
    return KIVModules::me();
}

QVariantList KIVRootTabsModel::tabsValue()
{
    QVariantList list;
    for (const Tab& tab : tabs())
        list.append(QVariantMap{{QStringLiteral("name"), tab.label},
                                {QStringLiteral("label"), tr(tab.label.toUtf8().constData())},
                                {QStringLiteral("symbol"), tab.symbol}});
    return list;
}

QVariantList KIVRootTabsModel::chatsModulesValue()
{
    return toVariantList(chatsModules());
}

QVariantList KIVRootTabsModel::discoverModulesValue()
{
    return toVariantList(discoverModules());
}

QVariantList KIVRootTabsModel::meModulesValue()
{
    return toVariantList(meModules());
}

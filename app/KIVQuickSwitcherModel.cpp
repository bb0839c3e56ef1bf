#include "app/KIVQuickSwitcherModel.h"

#include "app/KIVRootTabsModel.h"
#include "assets/KivDesign.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVErrors.h"
#include "client/KIVLogging.h"
#include "client/KIVScreenTask.h"
#include "modules/KIVModules.h"

#include <algorithm>

namespace {

// The tab of this (English) label, as the tab bar orders them.
int tabOf(const char* label)
{
    const auto& tabs = KIVRootTabsModel::tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).label == QLatin1String(label))
            return i;
    }
    return 0;
}

QString tabName(const char* label)
{
    return KIVRootTabsModel::tr(label);
}

} // namespace

KIVQuickSwitcherModel::KIVQuickSwitcherModel(QObject* parent)
    : QAbstractListModel(parent)
{
    refilter();
}

KIVQuickSwitcherModel::~KIVQuickSwitcherModel()
{
    m_load.request_stop();
}

void KIVQuickSwitcherModel::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
}

void KIVQuickSwitcherModel::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    refilter();
}

void KIVQuickSwitcherModel::setCurrentIndex(int index)
{
    index = m_shown.isEmpty() ? -1 : std::clamp(index, 0, int(m_shown.size()) - 1);
    if (m_current == index)
        return;
    m_current = index;
    emit currentIndexChanged();
}

void KIVQuickSwitcherModel::moveUp()
{
    setCurrentIndex(m_current - 1);
}

void KIVQuickSwitcherModel::moveDown()
{
    setCurrentIndex(m_current + 1);
}

void KIVQuickSwitcherModel::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

QList<KIVQuickSwitcherModel::Entry> KIVQuickSwitcherModel::entries() const
{
    QList<Entry> all;
    const int chats = tabOf("Chats");
    for (const KIVConversationDTO& conversation : m_conversations)
        all.append({Kind::Conversation, KIVChatViewModel::label(conversation), tr("Conversation"),
                    QStringLiteral("message"), chats, conversation.id});
    all.append({Kind::Feed, tabName("KivLive"), tr("Feed"), QStringLiteral("camera"), tabOf("KivLive"),
                QStringLiteral("live")});
    all.append({Kind::Feed, tabName("KivPlus"), tr("Feed"), QStringLiteral("text.bubble"), tabOf("KivPlus"),
                QStringLiteral("plus")});
    all.append({Kind::Tab,
                tabName("Me"),
                tr("Your Kiv ID and settings"),
                QStringLiteral("person.crop.circle"),
                tabOf("Me"),
                {}});
    const auto addModules = [&](const QList<KIVModuleSpec>& modules, const char* tab) {
        for (const KIVModuleSpec& module : modules)
            //: Where a module of the quick switcher lives: %1 is its tab, %2 what the module does.
            all.append({Kind::Module, KIVModules::text(module.title),
                        tr("%1 · %2").arg(tabName(tab), KIVModules::text(module.subtitle)), KivDesign::icon(module.id),
                        tabOf(tab), module.id});
    };
    addModules(KIVRootTabsModel::chatsModules(), "Chats");
    addModules(KIVRootTabsModel::discoverModules(), "Discover");
    addModules(KIVRootTabsModel::meModules(), "Me");
    return all;
}

void KIVQuickSwitcherModel::refilter()
{
    const QString wanted = m_query.trimmed();
    // Names that begin with the typed text, then those with a word that does, then the rest;
    // each group in the order of the full list.
    QList<Entry> ranked[3];
    for (Entry& entry : entries()) {
        const qsizetype at = wanted.isEmpty() ? 0 : entry.name.indexOf(wanted, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const int rank = at == 0 ? 0 : !entry.name.at(at - 1).isLetterOrNumber() ? 1 : 2;
        ranked[rank].append(std::move(entry));
    }
    const int before = count();
    beginResetModel();
    m_shown = ranked[0] + ranked[1] + ranked[2];
    endResetModel();
    if (count() != before)
        emit countChanged();
    m_current = -2; // the first row (or none) is chosen afresh
    setCurrentIndex(0);
}

void KIVQuickSwitcherModel::setConversations(std::vector<KIVConversationDTO> conversations)
{
    m_conversations = std::move(conversations);
    const int current = m_current;
    refilter();
    setCurrentIndex(current);
}

void KIVQuickSwitcherModel::appear()
{
    setQuery(QString());
    setCurrentIndex(0);
    m_load.request_stop();
    m_load = std::stop_source();
    loadConversations(m_load.get_token());
}

void KIVQuickSwitcherModel::disappear()
{
    m_load.request_stop();
}

QCoro::Task<> KIVQuickSwitcherModel::loadConversations(std::stop_token stop)
{
    if (!m_api)
        co_return;
    KIVScreenTask task(this, QStringLiteral("switcher: conversation load failed:"), QtDebugMsg);
    task.onlyWhile([stop] { return !stop.stop_requested(); }).describeInto(&KIVQuickSwitcherModel::setStatus);
    try {
        auto list = co_await m_api->conversations(stop);
        if (!task.alive())
            co_return;
        setConversations(std::move(list));
        setStatus(QString());
    } catch (...) {
        task.fail();
    }
}

QVariantMap KIVQuickSwitcherModel::destination(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return {};
    static const char* const kinds[] = {"conversation", "feed", "module", "tab"};
    const Entry& entry = m_shown.at(row);
    return {{QStringLiteral("kind"), QLatin1String(kinds[int(entry.kind)])},
            {QStringLiteral("tab"), entry.tab},
            {QStringLiteral("target"), entry.target}};
}

int KIVQuickSwitcherModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant KIVQuickSwitcherModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const Entry& entry = m_shown.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.name;
    case DetailRole:
        return entry.detail;
    case SymbolRole:
        return entry.symbol;
    case KindRole:
        return QVariant::fromValue(entry.kind);
    case TabRole:
        return entry.tab;
    case TargetRole:
        return entry.target;
    default:
        return {};
    }
}

QHash<int, QByteArray> KIVQuickSwitcherModel::roleNames() const
{
    return {{NameRole, "name"}, {DetailRole, "detail"}, {SymbolRole, "symbol"},
            {KindRole, "kind"}, {TabRole, "tab"},       {TargetRole, "target"}};
}

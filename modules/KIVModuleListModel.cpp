/*
 * Presents a flat list of module specs to Qt views, together with a title, an optional account and
 * a sign-out switch. Setters store the value and then emit the signals of the properties derived
 * from it, so bindings read them again. Row texts are translated when data() is read, while the
 * stored specs stay in English. Signing out does no work here; it only leaves as a signal.
 */
#include "modules/KIVModuleListModel.h"

#include "assets/KivDesign.h"
#include "modules/KIVModules.h"

KIVModuleListModel::KIVModuleListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

KIVModuleListModel::KIVModuleListModel(QString title, QList<KIVModuleSpec> modules, KIVAPI* api,
                                       std::optional<KIVAccountDTO> account, bool signOutAvailable, QObject* parent)
    : QAbstractListModel(parent)
    , m_title(std::move(title))
    , m_modules(std::move(modules))
    , m_api(api)
    , m_account(std::move(account))
    , m_signOutAvailable(signOutAvailable)
{
}

void KIVModuleListModel::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
    // showsAccountHeader() tests the title, so a change to or from "Me" also changes the header
    // fields.
    emit headerChanged();
}

QString KIVModuleListModel::heading() const
{
    // Looks the title up under this class's own context, not the "KIVModules" context used for the
    // row texts.
    return tr(m_title.toUtf8().constData());
}

void KIVModuleListModel::setModules(QList<KIVModuleSpec> modules)
{
    // The reset makes views drop their old indexes. modulesChanged follows it, so readers of count
    // see the new size.
    beginResetModel();
    m_modules = std::move(modules);
    endResetModel();
    emit modulesChanged();
}

QVariantList KIVModuleListModel::modulesValue() const
{
    QVariantList list;
    list.reserve(m_modules.size());
    for (const KIVModuleSpec& module : m_modules)
        list.append(QVariant::fromValue(module));
    return list;
}

void KIVModuleListModel::setModulesValue(const QVariantList& modules)
{
    QList<KIVModuleSpec> list;
    list.reserve(modules.size());
    for (const QVariant& each : modules) {
        // Entries that cannot convert are dropped and later ones move up: of three with a bad
        // second, the third becomes row 1.
        if (each.canConvert<KIVModuleSpec>())
            list.append(each.value<KIVModuleSpec>());
    }
    setModules(std::move(list));
}

void KIVModuleListModel::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
}

QVariant KIVModuleListModel::account() const
{
    return m_account ? QVariant::fromValue(*m_account) : QVariant();
}

void KIVModuleListModel::setAccount(const QVariant& account)
{
    // Stays empty for an invalid or unconvertible value, which clears the account.
    std::optional<KIVAccountDTO> value;
    if (account.isValid() && account.canConvert<KIVAccountDTO>())
        value = account.value<KIVAccountDTO>();
    if (value == m_account)
        return;
    m_account = std::move(value);
    emit accountChanged();
    emit headerChanged();
}

void KIVModuleListModel::setSignOutAvailable(bool available)
{
    if (m_signOutAvailable == available)
        return;
    m_signOutAvailable = available;
    emit signOutAvailableChanged();
}

bool KIVModuleListModel::showsAccountHeader() const
{
    // Compares the untranslated title, so the app's language has no effect. A true result also
    // means that m_account can be dereferenced, which the header getters rely on.
    return m_title == QLatin1String("Me") && m_account.has_value();
}

QString KIVModuleListModel::headerName() const
{
    return showsAccountHeader() ? m_account->displayName : QString();
}

QString KIVModuleListModel::headerUsername() const
{
    return showsAccountHeader() ? QLatin1Char('@') + m_account->username : QString();
}

QString KIVModuleListModel::headerKivID() const
{
    return showsAccountHeader() ? m_account->kivID : QString();
}

int KIVModuleListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(m_modules.size());
}

QVariant KIVModuleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_modules.size())
        return {};
    const KIVModuleSpec& module = m_modules.at(index.row());
    switch (role) {
    case IdRole:
        return module.id;
    case Qt::DisplayRole:
    case TitleRole:
        return KIVModules::text(module.title);
    case SubtitleRole:
        return KIVModules::text(module.subtitle);
    case IconRole:
        // Icon and accent are looked up by id, so they do not vary with the language.
        return KivDesign::icon(module.id);
    case AccentRole:
        return KivDesign::color(module.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> KIVModuleListModel::roleNames() const
{
    return {{IdRole, "moduleId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {IconRole, "symbol"},
            {AccentRole, "accent"}};
}

QString KIVModuleListModel::destination(int row) const
{
    if (row < 0 || row >= m_modules.size())
        return {};
    // Chat needs a live API. m_api is a QPointer and turns null when the object is destroyed; the
    // chat row then leads to the module screen.
    if (m_modules.at(row).id == QLatin1String("chat") && m_api)
        return QStringLiteral("chat");
    return QStringLiteral("module");
}

QVariant KIVModuleListModel::module(int row) const
{
    if (row < 0 || row >= m_modules.size())
        return {};
    return QVariant::fromValue(m_modules.at(row));
}

QVariantMap KIVModuleListModel::row(int row) const
{
    QVariantMap values;
    const QHash<int, QByteArray> roles = roleNames();
    // index(row) is invalid for a row out of range, so the map still gets its five keys, each with
    // an empty variant.
    for (auto role = roles.cbegin(); role != roles.cend(); ++role)
        values.insert(QString::fromLatin1(role.value()), data(index(row), role.key()));
    return values;
}

void KIVModuleListModel::signOut()
{
    if (m_signOutAvailable)
        emit signOutRequested();
}

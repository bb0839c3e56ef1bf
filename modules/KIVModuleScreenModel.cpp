/*
 * Backs a module screen: a spec comes in through the constructor or setModuleValue(), and the
 * getters translate its English texts on every read. The status texts do not depend on the spec,
 * so they are static.
 */
#include "modules/KIVModuleScreenModel.h"

#include "modules/KIVModules.h"

KIVModuleScreenModel::KIVModuleScreenModel(QObject* parent)
    : QObject(parent)
{
}

KIVModuleScreenModel::KIVModuleScreenModel(KIVModuleSpec module, QObject* parent)
    : QObject(parent)
    , m_module(std::move(module))
{
}

void KIVModuleScreenModel::setModuleValue(const QVariant& module)
{
    // An unconvertible variant gives a default spec, which replaces the old module instead of
    // leaving it in place.
    KIVModuleSpec value = module.value<KIVModuleSpec>();
    if (value == m_module)
        return;
    m_module = std::move(value);
    emit moduleChanged();
}

QString KIVModuleScreenModel::title() const
{
    return KIVModules::text(m_module.title);
}

QString KIVModuleScreenModel::subtitle() const
{
    return KIVModules::text(m_module.subtitle);
}

QStringList KIVModuleScreenModel::actions() const
{
    QStringList shown;
    for (const QString& action : m_module.actions)
        shown << KIVModules::text(action);
    return shown;
}

QString KIVModuleScreenModel::statusTitle()
{
    return tr("Service connection pending");
}

QString KIVModuleScreenModel::statusText()
{
    return tr("Navigation and interface are prepared. Live service data and provider connections are the remaining "
              "integration layer.");
}

/*
 * Keeps one module spec and serves its title, subtitle and actions, translated at each read, along
 * with a fixed status notice. Setting a different spec replaces the old one and emits
 * moduleChanged.
 */
#include "modules/KIVModuleScreen.h"

#include "modules/KIVModules.h"

KIVModuleScreen::KIVModuleScreen(QObject* parent)
    : QObject(parent)
{
}

KIVModuleScreen::KIVModuleScreen(KIVModuleSpec module, QObject* parent)
    : QObject(parent)
    , m_module(std::move(module))
{
}

void KIVModuleScreen::setModuleValue(const QVariant& module)
{
    // Yields a default spec when the variant cannot convert, so such a value replaces the current
    // module too.
    KIVModuleSpec value = module.value<KIVModuleSpec>();
    if (value == m_module)
        return;
    m_module = std::move(value);
    emit moduleChanged();
}

QString KIVModuleScreen::title() const
{
    return KIVModules::text(m_module.title);
}

QString KIVModuleScreen::subtitle() const
{
    return KIVModules::text(m_module.subtitle);
}

QStringList KIVModuleScreen::actions() const
{
    QStringList shown;
    for (const QString& action : m_module.actions)
        shown << KIVModules::text(action);
    return shown;
}

QString KIVModuleScreen::statusTitle()
{
    return tr("Service connection pending");
}

QString KIVModuleScreen::statusText()
{
    return tr("Navigation and interface are prepared. Live service data and provider connections are the remaining "
              "integration layer.");
}

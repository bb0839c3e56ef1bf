#include "modules/KIVModuleScreen.h"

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
    KIVModuleSpec value = module.value<KIVModuleSpec>();
    if (value == m_module)
        return;
    m_module = std::move(value);
    emit moduleChanged();
}

QString KIVModuleScreen::statusTitle()
{
    return QStringLiteral("Service connection pending");
}

QString KIVModuleScreen::statusText()
{
    return QStringLiteral(
        "Navigation and interface are prepared. Live service data and provider connections are the remaining "
        "integration layer.");
}

/*
 * Decides whether closing the window hides it or quits, from a stored preference and the tray's
 * current state, and hands the login switch on to the autostart entry.
 */
#include "app/KIVBackgroundMode.h"

#include "app/KIVSystemTray.h"

#include <QSettings>

namespace {
const QString keepRunningKey = QStringLiteral("background/keepRunning");
} // namespace

KIVBackgroundMode::KIVBackgroundMode(KIVSystemTray* tray, QObject* parent)
    : QObject(parent)
    , m_tray(tray)
    , m_keepRunning(QSettings().value(keepRunningKey, true).toBool())
{
    if (m_tray) {
        connect(m_tray, &KIVSystemTray::availableChanged, this, &KIVBackgroundMode::trayAvailableChanged);
        // closesToTray is worked out from the tray and the preference together, so a tray that
        // comes or goes has to announce it too, or bindings keep the old answer.
        connect(m_tray, &KIVSystemTray::availableChanged, this, &KIVBackgroundMode::closesToTrayChanged);
    }
}

bool KIVBackgroundMode::trayAvailable() const
{
    return m_tray && m_tray->available();
}

void KIVBackgroundMode::setKeepRunning(bool keepRunning)
{
    if (m_keepRunning == keepRunning)
        return;
    m_keepRunning = keepRunning;
    QSettings().setValue(keepRunningKey, keepRunning);
    emit keepRunningChanged();
    emit closesToTrayChanged();
}

void KIVBackgroundMode::setStartAtLogin(bool start)
{
    // A failed write leaves the switch where the entry is: the signal puts it back.
    m_autostart.setEnabled(start);
    emit startAtLoginChanged();
}

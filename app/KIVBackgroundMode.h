#pragma once
// The Me tab's two switches about running without the window. "Keep running in the background
// when the window is closed": where the desktop shows a tray, closing the window hides it and the
// session goes on (live events, unread counts, the launcher count, notifications); on by default,
// remembered. Where no tray is shown the switch is hidden and closing quits. "Start at login":
// the XDG autostart entry (KIVAutostart).

#include "app/KIVAutostart.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class KIVSystemTray;

class KIVBackgroundMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root owns the background mode.")
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(bool keepRunning READ keepRunning WRITE setKeepRunning NOTIFY keepRunningChanged)
    // What closing the window does now: hide it (true) or quit.
    Q_PROPERTY(bool closesToTray READ closesToTray NOTIFY closesToTrayChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)

public:
    explicit KIVBackgroundMode(KIVSystemTray* tray, QObject* parent = nullptr);

    bool trayAvailable() const;
    bool keepRunning() const { return m_keepRunning; }
    void setKeepRunning(bool keepRunning);
    bool closesToTray() const { return trayAvailable() && m_keepRunning; }
    // Read from the entry each time: the desktop's own settings may have changed it.
    bool startAtLogin() const { return m_autostart.enabled(); }
    void setStartAtLogin(bool start);

signals:
    void trayAvailableChanged();
    void keepRunningChanged();
    void closesToTrayChanged();
    void startAtLoginChanged();

private:
    QPointer<KIVSystemTray> m_tray;
    KIVAutostart m_autostart;
    bool m_keepRunning = true;
};

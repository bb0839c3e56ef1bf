#pragma once
// The root of the window: owns the one client and routes between restoring, the blocked
// notice, the signed-in tabs and the sign-in screen. While the tabs are shown, the session's
// live stream runs, incoming messages may become desktop notifications and the launcher icon
// and the tray icon count the conversations with unread messages. All of it goes on while the
// window is hidden in the tray.

#include "app/KIVBackgroundMode.h"
#include "app/KIVDesktopNotifier.h"
#include "app/KIVLauncherCount.h"
#include "app/KIVSystemTray.h"
#include "client/KIVAPI.h"

#include <QCoro/QCoroTask>
#include <QWindow>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

class KIVAppRootModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KIVAPI* api READ api CONSTANT)
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(Route route READ route NOTIFY routeChanged)
    Q_PROPERTY(KIVDesktopNotifier* notifier READ notifier CONSTANT)
    Q_PROPERTY(KIVSystemTray* tray READ tray CONSTANT)
    Q_PROPERTY(KIVBackgroundMode* backgroundMode READ backgroundMode CONSTANT)
    // The window is on screen (shown, not minimised): only then does an open conversation read
    // what arrives in it.
    Q_PROPERTY(bool windowShown READ windowShown WRITE setWindowShown NOTIFY windowShownChanged)

public:
    enum class Route { Restoring, Blocked, Tabs, SignIn };
    Q_ENUM(Route)

    // The app's root: its client is made from the build settings.
    explicit KIVAppRootModel(QObject* parent = nullptr);
    // A root around a given client (tests point it at their own server).
    explicit KIVAppRootModel(std::unique_ptr<KIVAPI> api, QObject* parent = nullptr);

    KIVAPI* api() const { return m_api; }
    KIVDesktopNotifier* notifier() const { return m_notifier; }
    KIVLauncherCount* launcherCount() const { return m_launcherCount; }
    KIVSystemTray* tray() const { return m_tray; }
    KIVBackgroundMode* backgroundMode() const { return m_backgroundMode; }
    bool windowShown() const { return m_windowShown; }
    void setWindowShown(bool shown);
    bool restoring() const { return m_restoring; }
    bool signedIn() const { return m_signedIn; }
    // The first of: restoring, blocked restore, signed in, otherwise sign-in.
    Route route() const;

    // Called when "Opening KIV…" appears: checks the saved session once per appearance.
    Q_INVOKABLE void restore();
    // The blocked notice's "Retry": back to restoring, whose appearance checks again.
    Q_INVOKABLE void retry();
    // The blocked notice's other choice: forget the saved token, no server call.
    Q_INVOKABLE void signInWithAnotherAccount();
    // Sign-in and registration end here.
    Q_INVOKABLE void completeSignIn();
    // The Me tab's "Sign out": the tabs stay until the server call has ended either way.
    Q_INVOKABLE void signOut();
    // The window should come forward (a second start, the launcher, the tray, a notification);
    // `activationToken` is the launcher's token for the window system, or empty.
    Q_INVOKABLE void present(const QString& activationToken = {});
    // The window, shown and raised for the person who asked for it, takes the keyboard focus.
    Q_INVOKABLE void takeFocus(QWindow* window);

signals:
    void restoringChanged();
    void signedInChanged();
    void routeChanged();
    void windowShownChanged();
    void presentRequested();

private:
    QCoro::Task<> runRestore();
    QCoro::Task<> runSignOut();
    void setRestoring(bool restoring);
    void setSignedIn(bool signedIn);

    KIVAPI* m_api;
    KIVDesktopNotifier* m_notifier;
    KIVLauncherCount* m_launcherCount;
    KIVSystemTray* m_tray;
    KIVBackgroundMode* m_backgroundMode;
    bool m_windowShown = true;
    bool m_restoring = true;
    bool m_signedIn = false;
    bool m_restoreRunning = false;
};

#pragma once
// The root of the window: owns the one client and routes between restoring, the blocked
// notice, the signed-in tabs and the sign-in screen. While the tabs are shown, the session's
// live stream runs, incoming messages may become desktop notifications and the launcher icon
// counts the conversations with unread messages.

#include "app/KIVDesktopNotifier.h"
#include "app/KIVLauncherCount.h"
#include "client/KIVAPI.h"

#include <QCoro/QCoroTask>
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

signals:
    void restoringChanged();
    void signedInChanged();
    void routeChanged();

private:
    QCoro::Task<> runRestore();
    QCoro::Task<> runSignOut();
    void setRestoring(bool restoring);
    void setSignedIn(bool signedIn);

    KIVAPI* m_api;
    KIVDesktopNotifier* m_notifier;
    KIVLauncherCount* m_launcherCount;
    bool m_restoring = true;
    bool m_signedIn = false;
    bool m_restoreRunning = false;
};

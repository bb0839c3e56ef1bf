#include "app/KIVAppRootModel.h"

#include "app/KIVWindowFocus.h"

#include "chat/KIVChatActivity.h"
#include "client/KIVEventStream.h"
#include "client/KIVLogging.h"

#include <QMetaEnum>
#include <QPointer>

KIVAppRootModel::KIVAppRootModel(QObject* parent)
    : KIVAppRootModel(std::make_unique<KIVAPI>(), parent)
{
}

KIVAppRootModel::KIVAppRootModel(std::unique_ptr<KIVAPI> api, QObject* parent)
    : QObject(parent)
    , m_api(api.release())
    , m_notifier(new KIVDesktopNotifier(this))
    , m_launcherCount(new KIVLauncherCount(this))
    , m_tray(new KIVSystemTray(this))
    , m_backgroundMode(new KIVBackgroundMode(m_tray, this))
{
    m_api->setParent(this);
    m_notifier->watch(m_api);
    KIVChatActivity* activity = KIVChatActivity::of(m_api);
    auto count = [this, activity] {
        m_launcherCount->show(activity->unreadCount(), m_notifier->enabled());
        m_tray->show(activity->unreadCount(), m_notifier->enabled());
    };
    connect(activity, &KIVChatActivity::unreadChanged, this, count);
    connect(m_notifier, &KIVDesktopNotifier::enabledChanged, this, count);
    // The credential store and the server are slower to answer than the window is to build:
    // both are asked now, and "Opening KIV…" finds its check under way.
    m_api->prepareRestore();
    connect(m_api, &KIVAPI::restoreBlockedChanged, this, &KIVAppRootModel::routeChanged);
    // The stream runs with the tabs: it starts once a session is established or restored (a
    // server without it is asked again only then) and stops with the session.
    connect(this, &KIVAppRootModel::routeChanged, this, [this] {
        if (route() == Route::Tabs)
            m_api->events()->start();
        else
            m_api->events()->stop();
    });
    connect(this, &KIVAppRootModel::routeChanged, this, [this, shown = route()]() mutable {
        if (route() == shown)
            return;
        shown = route();
        qCDebug(kivScreens, "root: showing %s", QMetaEnum::fromType<Route>().valueToKey(int(shown)));
    });
}

KIVAppRootModel::Route KIVAppRootModel::route() const
{
    if (m_restoring)
        return Route::Restoring;
    if (m_api->restoreBlocked())
        return Route::Blocked;
    if (m_signedIn)
        return Route::Tabs;
    return Route::SignIn;
}

void KIVAppRootModel::restore()
{
    if (!m_restoring || m_restoreRunning)
        return;
    runRestore();
}

QCoro::Task<> KIVAppRootModel::runRestore()
{
    QPointer<KIVAppRootModel> self(this);
    m_restoreRunning = true;
    qCDebug(kivScreens) << "root: checking the saved session";
    const bool confirmed = co_await m_api->restoreSession();
    if (!self)
        co_return;
    m_restoreRunning = false;
    setSignedIn(confirmed);
    setRestoring(false);
}

void KIVAppRootModel::retry()
{
    setRestoring(true);
}

void KIVAppRootModel::signInWithAnotherAccount()
{
    // Clears the blocked flag at once, then deletes the stored token.
    m_api->forgetSavedSession();
}

void KIVAppRootModel::completeSignIn()
{
    setSignedIn(true);
}

void KIVAppRootModel::signOut()
{
    runSignOut();
}

QCoro::Task<> KIVAppRootModel::runSignOut()
{
    QPointer<KIVAppRootModel> self(this);
    qCDebug(kivScreens) << "root: signing out";
    co_await m_api->signOut();
    if (!self)
        co_return;
    setSignedIn(false);
}

void KIVAppRootModel::setWindowShown(bool shown)
{
    if (m_windowShown == shown)
        return;
    m_windowShown = shown;
    KIVChatActivity::of(m_api)->setOnScreen(shown);
    emit windowShownChanged();
}

void KIVAppRootModel::present(const QString& activationToken)
{
    // Wayland's window systems let a window take the focus with the launcher's token, which Qt
    // reads from here when it asks for the focus.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    emit presentRequested();
}

void KIVAppRootModel::takeFocus(QWindow* window)
{
    kivTakeFocus(window);
}

void KIVAppRootModel::setRestoring(bool restoring)
{
    if (m_restoring == restoring)
        return;
    m_restoring = restoring;
    emit restoringChanged();
    emit routeChanged();
}

void KIVAppRootModel::setSignedIn(bool signedIn)
{
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    emit signedInChanged();
    emit routeChanged();
}

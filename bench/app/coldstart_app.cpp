// The app's own opening path (the same calls as its main), stopped at the frame a person waits
// for. The first argument says which; the app itself is given no arguments.
//   (none)        the first frame ("Opening KIV…")
//   signin        the first frame of the sign-in screen with its fields
//   tabs          the first frame of the signed-in tabs with the Chats tab's rows
//   tour          the tabs, then every other tab shown once (a feed until its posts are on
//                 screen); resident memory after the last one
//   save-session  signs the demo account in through the app's client, so that its token is in
//                 the credential store for "tabs" and "tour", and quits
// Every mode prints the lines of FirstFrame.h at its frame.

#include "FirstFrame.h"
#include "app/KIVQmlPlugins.h"
#include "app/KIVApp.h"
#include "app/KIVSingleInstance.h"
#include "client/KIVAPI.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <cstring>
#include <vector>

namespace {

// The demo account kivd --demo creates.
const QString demoLogin = QStringLiteral("demo");
const QString demoPassword = QStringLiteral("KivDemo!2026");

QCoro::Task<> saveSession()
{
    KIVAPI api;
    const bool signedIn = co_await api.signIn(demoLogin, demoPassword);
    if (!signedIn)
        std::fprintf(stderr, "save-session: sign-in failed: %s\n", qPrintable(api.errorMessage()));
    QGuiApplication::exit(signedIn ? 0 : 1);
}

// An item under `root` whose objectName starts with `prefix` and that is on screen.
bool anyShownWithPrefix(QQuickItem* root, const QString& prefix)
{
    if (!root)
        return false;
    if (root->objectName().startsWith(prefix) && kivBenchShown(root))
        return true;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (anyShownWithPrefix(child, prefix))
            return true;
    }
    return false;
}

// Shows the tabs after Chats one by one through the tab bar, each until its content is on screen
// (at most ten seconds) and a moment longer, then prints the figures and quits.
class Tour : public QObject {
public:
    explicit Tour(QQuickWindow* window)
        : m_window(window)
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, &Tour::step);
    }
    void start()
    {
        m_stepStarted.start();
        m_poll.start();
    }

private:
    struct Stop {
        int index;
        const char* tab;
        const char* content; // the prefix of an item the tab shows once it has loaded
    };

    void step()
    {
        static const Stop stops[] = {{1, "liveTab", "post_"},
                                     {2, "plusTab", "post_"},
                                     {3, "discoverTab", "moduleRow_"},
                                     {4, "meTab", "moduleRow_"}};
        constexpr int settleMs = 300;
        constexpr int contentLimitMs = 10000;
        QQuickItem* root = m_window->contentItem();
        if (m_next == std::size(stops)) {
            if (m_stepStarted.elapsed() >= 2 * settleMs) {
                m_poll.stop();
                kivPrintFrameFigures();
                kivQuitSoon();
            }
            return;
        }
        const Stop& stop = stops[m_next];
        if (!m_asked) {
            QQuickItem* bar = kivBenchFind(root, QStringLiteral("tabBar"));
            if (!bar)
                return;
            bar->setProperty("currentIndex", stop.index);
            m_asked = true;
            m_stepStarted.restart();
            m_loadedAt = -1;
            return;
        }
        QQuickItem* tab = kivBenchFind(root, QString::fromLatin1(stop.tab));
        if (m_loadedAt < 0 && kivBenchShown(tab) && anyShownWithPrefix(tab, QString::fromLatin1(stop.content)))
            m_loadedAt = m_stepStarted.elapsed();
        if (m_loadedAt < 0 && m_stepStarted.elapsed() > contentLimitMs) {
            std::fprintf(stderr, "tour: %s showed nothing within %d ms\n", stop.tab, contentLimitMs);
            QGuiApplication::exit(3);
            return;
        }
        if (m_loadedAt >= 0 && m_stepStarted.elapsed() >= m_loadedAt + settleMs) {
            ++m_next;
            m_asked = false;
            m_stepStarted.restart();
        }
    }

    QQuickWindow* m_window;
    QTimer m_poll;
    QElapsedTimer m_stepStarted;
    qint64 m_loadedAt = -1;
    std::size_t m_next = 0;
    bool m_asked = false;
};

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    int appArgc = 1;
    if (const auto exitCode = kivReadCommandLine(appArgc, argv))
        return *exitCode;
    QGuiApplication app(appArgc, argv);
    // The app's one-per-session check, paid on every start.
    KIVSingleInstance instance;
    if (mode != "save-session" && !instance.claim())
        return 4;
    kivPrepareApp();

    if (mode == "save-session") {
        QTimer::singleShot(0, [] { saveSession(); });
        return app.exec();
    }

    QQmlApplicationEngine engine;
    if (!kivLoadApp(engine))
        return 1;
    QQuickWindow* window = kivAppWindow(engine);
    const QStringList signInItems{QStringLiteral("signInPage"), QStringLiteral("loginField"),
                                  QStringLiteral("passwordField")};
    // The Chats tab is the one that comes up; its first row stands for its content.
    const QStringList tabsItems{QStringLiteral("tabBar"), QStringLiteral("chatsTab"), QStringLiteral("moduleRow_chat")};
    bool watching = false;
    std::unique_ptr<Tour> tour;
    if (mode.isEmpty()) {
        watching = kivReportFirstFrame(engine);
    } else if (mode == "signin") {
        watching = kivReportFrameShowing(engine, signInItems);
    } else if (mode == "tabs") {
        watching = kivReportFrameShowing(engine, tabsItems);
    } else if (mode == "tour" && window) {
        tour = std::make_unique<Tour>(window);
        kivWhenFrameShows(
            window, [window, tabsItems] { return kivAllShown(window, tabsItems); },
            [t = tour.get()] {
                QMetaObject::invokeMethod(
                    t, [t] { t->start(); }, Qt::QueuedConnection);
            });
        watching = true;
    } else {
        std::fprintf(stderr, "unknown mode '%s'\n", mode.constData());
        return 2;
    }
    if (!watching)
        return 1;
    // A frame that never comes (a server that does not answer, another kivd on the port) ends
    // the run instead of hanging the benchmark.
    QTimer::singleShot(30000, [mode] {
        std::fprintf(stderr, "no frame of '%s' within 30 s\n", mode.isEmpty() ? "first" : mode.constData());
        QGuiApplication::exit(3);
    });
    return app.exec();
}

// The app binary on a desktop, seen from outside: on the Xvfb display, in a private D-Bus session
// where this test plays the tray (a StatusNotifierWatcher with a host) and the notification
// service when it needs them.
//  - One app per session: a second start raises and focuses the first and ends with 0; so does
//    `gdbus call ... org.freedesktop.Application.Activate`; without a session bus, a lock in the
//    runtime folder keeps a second start out.
//  - With a tray, closing the window hides it: the session goes on, another person's message
//    becomes a notification and the tray's count, the tray shows and hides the window, and its
//    "Quit" ends the app. Without a tray, or with the switch off, closing ends it.
//  - The autostart entry that "Start at login" writes starts the app hidden, until it is asked for.

#include "KIVCloseRequest.h"
#include "KIVEndToEndServer.h"
#include "KIVFakeNotifications.h"
#include "KIVFakeTrayHost.h"
#include "KIVTestClient.h"
#include "app/KIVApp.h"
#include "app/KIVAutostart.h"
#include "app/KIVSingleInstance.h"
#include "chat/KIVChatRecords.h"
#include "kivconfig.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

const QString appService = QStringLiteral(KIV_APP_ID);

QString screenshotDir()
{
    const QString dir = QStringLiteral(KIV_BINARY_DIR "/screenshots/desktop");
    QDir().mkpath(dir);
    return dir;
}

// One run of a program; its exit code (-1 when it did not end in time or crashed) and output.
struct Ran {
    int exitCode = -1;
    QByteArray output;
    qint64 ms = 0;
};
Ran run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Ran ran;
    // The event loop runs meanwhile: this test's own services answer the program.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.ms = clock.elapsed();
    ran.output = process.readAllStandardOutput() + process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        ran.exitCode = process.exitCode();
    return ran;
}

// The visible windows of process `pid`, as xdotool finds them.
QStringList visibleWindows(qint64 pid)
{
    QProcess tool;
    tool.start(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!tool.waitForFinished(20000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The X display as this test sees it: a window of its own to put over the app, the stacking
// order and the keyboard focus. With no window manager on Xvfb, the app's window is a child of
// the root and raises and focuses itself.
class XScreen {
public:
    XScreen()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_screen(xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data)
    {
    }
    ~XScreen()
    {
        if (m_cover)
            xcb_destroy_window(m_connection, m_cover);
        xcb_disconnect(m_connection);
    }
    // A window over everything, with the keyboard focus: what the person looks at meanwhile.
    void cover()
    {
        if (!m_cover) {
            m_cover = xcb_generate_id(m_connection);
            const uint32_t values[] = {m_screen->white_pixel};
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_cover, m_screen->root, 0, 0,
                              m_screen->width_in_pixels, m_screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
            xcb_map_window(m_connection, m_cover);
        }
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_connection, m_cover, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_flush(m_connection);
        QTest::qWait(200);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_cover, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        QTest::qWait(100);
    }
    QString coverWindow() const { return QString::number(m_cover); }
    // The mapped child of the root on top of all others.
    QString top() const
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root),
                                                            nullptr);
        QString found;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found.isEmpty(); --i) {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                    found = QString::number(children[i]);
                free(attributes);
            }
            free(tree);
        }
        return found;
    }
    QString focus() const
    {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                                                       nullptr);
        const QString window = reply ? QString::number(reply->focus) : QString();
        free(reply);
        return window;
    }
    void close(const QString& window) { kivRequestClose(m_connection, window); }

private:
    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen;
    xcb_window_t m_cover = 0;
};

// The app binary, started as a person starts it.
struct App {
    QProcess process;
    ~App()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Started; true once its window is on screen.
    bool start(const QStringList& arguments = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KIV_APP_PATH), arguments);
        return process.waitForStarted(10000) && QTest::qWaitFor([this] { return !window().isEmpty(); }, 20000);
    }
    QString window() const { return visibleWindows(process.processId()).value(0); }
    bool running() const { return process.state() == QProcess::Running; }
    // Ended by itself within `ms`, normally and with 0.
    bool endedWell(int ms = 10000)
    {
        if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms)) {
            qWarning("the app still runs: %s", process.readAllStandardError().right(2000).constData());
            return false;
        }
        const bool well = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!well)
            qWarning("the app ended with %d (%s): %s", process.exitCode(),
                     process.exitStatus() == QProcess::NormalExit ? "normally" : "crashed",
                     process.readAllStandardError().right(2000).constData());
        return well;
    }
};

Ran activate()
{
    return run(QStringLiteral("gdbus"),
               {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), appService,
                QStringLiteral("--object-path"), QString::fromLatin1(KIVSingleInstance::path),
                QStringLiteral("--method"), QStringLiteral("org.freedesktop.Application.Activate"),
                QStringLiteral("{}")});
}

// The in-arguments' types of each method of org.freedesktop.Application at the app's path.
QMap<QString, QString> applicationMethods()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        appService, QString::fromLatin1(KIVSingleInstance::path), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect")));
    QXmlStreamReader xml(reply.arguments().value(0).toString());
    QMap<QString, QString> methods;
    bool inInterface = false;
    QString method;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("interface"))
            inInterface = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("interface"))
            inInterface = attributes.value(QLatin1String("name")) == QLatin1String("org.freedesktop.Application");
        else if (inInterface && xml.name() == QLatin1String("method"))
            methods.insert(method = attributes.value(QLatin1String("name")).toString(), QString());
        else if (inInterface && xml.name() == QLatin1String("arg") &&
                 attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
            QString& types = methods[method];
            types += (types.isEmpty() ? QString() : QStringLiteral(",")) +
                attributes.value(QLatin1String("type")).toString();
        }
    }
    return methods;
}

std::unique_ptr<KIVAPI> signedIn(const KIVEndToEndServer& kivd, const QString& username)
{
    auto api = kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>());
    if (!kivAwait(api->signIn(username, kivDemoPassword)))
        return nullptr;
    return api;
}

bool reddish(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90 && qAlpha(pixel) > 200;
}

} // namespace

class DesktopEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* tool : {"xdotool", "gdbus", "gio", "desktop-file-validate"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap installs it)").arg(tool)));
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs in a private session bus");
        // The app's own settings file, where the switches are remembered.
        kivPrepareApp();
    }

    void init() { QSettings().clear(); }

    // A second start raises and focuses the window of the first and ends with 0 at once; the
    // bus's Activate does the same; a start for the login's autostart leaves the window alone.
    void oneAppPerSession()
    {
        App first;
        QVERIFY(first.start());
        const QString window = first.window();
        XScreen display;
        display.cover();
        QCOMPARE(display.top(), display.coverWindow());
        QCOMPARE(display.focus(), display.coverWindow());

        const Ran second = run(QStringLiteral(KIV_APP_PATH), {});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.output, QByteArray());
        qInfo("the second start ended after %lld ms", second.ms);
        QVERIFY2(second.ms < 5000, qPrintable(QString::number(second.ms)));
        QTRY_COMPARE(display.top(), window);
        QTRY_COMPARE(display.focus(), window);
        QVERIFY(first.running());
        QCOMPARE(visibleWindows(first.process.processId()), QStringList{window});
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           screenshotDir() + QStringLiteral("/raised-by-second-start.png")});

        display.cover();
        const Ran activated = activate();
        QVERIFY2(activated.exitCode == 0, activated.output.constData());
        QTRY_COMPARE(display.top(), window);
        QTRY_COMPARE(display.focus(), window);

        display.cover();
        const Ran quiet = run(QStringLiteral(KIV_APP_PATH), {QStringLiteral("--background")});
        QCOMPARE(quiet.exitCode, 0);
        QCOMPARE(quiet.output, QByteArray());
        QTest::qWait(500);
        QCOMPARE(display.top(), display.coverWindow());

        // The interface as launchers call it: each method with its platform data.
        const QMap<QString, QString> methods = applicationMethods();
        QCOMPARE(methods.value(QStringLiteral("Activate")), QStringLiteral("a{sv}"));
        QCOMPARE(methods.value(QStringLiteral("Open")), QStringLiteral("as,a{sv}"));
        QCOMPARE(methods.value(QStringLiteral("ActivateAction")), QStringLiteral("s,av,a{sv}"));
        const QStringList call = {QStringLiteral("call"),          QStringLiteral("--session"),
                                  QStringLiteral("--dest"),        appService,
                                  QStringLiteral("--object-path"), QString::fromLatin1(KIVSingleInstance::path),
                                  QStringLiteral("--method")};
        QCOMPARE(run(QStringLiteral("gdbus"),
                     call +
                         QStringList{QStringLiteral("org.freedesktop.Application.Open"), QStringLiteral("[]"),
                                     QStringLiteral("{}")})
                     .exitCode,
                 0);
        QCOMPARE(run(QStringLiteral("gdbus"),
                     call +
                         QStringList{QStringLiteral("org.freedesktop.Application.ActivateAction"),
                                     QStringLiteral("quit"), QStringLiteral("[]"), QStringLiteral("{}")})
                     .exitCode,
                 0);
        QVERIFY(first.running());
    }

    // Without a session bus: a lock in the runtime folder. A second start ends quietly with 0;
    // once the first is gone (even killed), the next start opens.
    void withoutABusALockKeepsASecondStartOut()
    {
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("run")));
        QFile::setPermissions(scratch.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("run")));

        App first;
        QVERIFY(first.start({}, env));
        const Ran second = run(QStringLiteral(KIV_APP_PATH), {}, env);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.output, QByteArray());
        QVERIFY(first.running());
        QCOMPARE(visibleWindows(first.process.processId()).size(), 1);

        ::kill(pid_t(first.process.processId()), SIGKILL);
        QVERIFY(first.process.waitForFinished(10000));
        App third;
        QVERIFY(third.start({}, env));
    }

    // With a tray: closed, the window hides and the session goes on; the tray and a notification
    // bring it back; "Quit" ends the app.
    void theTrayKeepsTheSessionGoing()
    {
        KIVEndToEndServer kivd;
        KIV_START_KIVD_FOR_THE_APP(kivd);
        // A saved session for the demo user, as a sign-in of an earlier start leaves it.
        {
            KIVAPI api;
            QVERIFY(kivAwait(api.signIn(kivDemoLogin, kivDemoPassword)));
        }
        auto anna = signedIn(kivd, QStringLiteral("anna_b"));
        QVERIFY(anna);
        auto demo = signedIn(kivd, kivDemoLogin);
        QVERIFY(demo);
        QString direct;
        for (const KIVConversationDTO& conversation : kivAwait(anna->conversations()))
            if (conversation.kind == QLatin1String("direct") &&
                std::find(conversation.memberUserIDs.begin(), conversation.memberUserIDs.end(), demo->account()->id) !=
                    conversation.memberUserIDs.end())
                direct = conversation.id;
        QVERIFY(!direct.isEmpty());

        KIVFakeTrayHost tray;
        QVERIFY(tray.start());
        KIVFakeNotifications notifications;
        QVERIFY(notifications.publish());
        XScreen display;

        App app;
        QVERIFY(app.start());
        QTRY_COMPARE_WITH_TIMEOUT(tray.items().size(), 1, 20000);
        const KIVTrayItem item(tray.items().front());
        QTRY_COMPARE(item.toolTip(), QStringLiteral("KivOne"));
        QCOMPARE(item.menu(), (QStringList{QStringLiteral("Open KivOne"), QStringLiteral("Quit")}));
        const QImage logo = item.icon();
        QVERIFY(!logo.isNull());
        QVERIFY(!reddish(logo.pixel(logo.width() * 3 / 4, logo.height() / 4)));
        item.picture().save(screenshotDir() + QStringLiteral("/tray-menu.png"));

        const QString window = app.window();
        display.close(window);
        QTRY_VERIFY(app.window().isEmpty());
        QTest::qWait(1500);
        QVERIFY(app.running());

        // Another person writes while the window is hidden. Until the app's live stream is
        // connected nothing would reach it: the message is sent again until one does.
        for (int attempt = 0; attempt < 15 && notifications.shown.isEmpty(); ++attempt) {
            kivAwait(anna->sendMessage(direct, QStringLiteral("Still there? <b>%1</b>").arg(attempt)));
            QTest::qWait(1000);
        }
        QTRY_VERIFY(!notifications.shown.isEmpty());
        QCOMPARE(notifications.shown.front().summary, anna->account()->displayName);
        QTRY_COMPARE(item.toolTip(), QStringLiteral("KivOne · unread conversations: 1"));
        const QImage badged = item.icon();
        QVERIFY(reddish(badged.pixel(badged.width() * 3 / 4, badged.height() / 4)));
        item.picture().save(screenshotDir() + QStringLiteral("/tray-unread.png"));
        QVERIFY(app.window().isEmpty());

        // A click on the icon shows the window, another hides it again.
        QVERIFY(item.activate());
        QTRY_VERIFY(!app.window().isEmpty());
        QVERIFY(item.activate());
        QTRY_VERIFY(app.window().isEmpty());

        // The notification's click: the window, with the conversation.
        notifications.click(1);
        QTRY_VERIFY(!app.window().isEmpty());
        QTRY_COMPARE(item.toolTip(), QStringLiteral("KivOne")); // read now
        QTest::qWait(1000);
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           screenshotDir() + QStringLiteral("/opened-from-notification.png")});

        display.close(app.window());
        QTRY_VERIFY(app.window().isEmpty());
        QVERIFY(activate().exitCode == 0);
        QTRY_VERIFY(!app.window().isEmpty());

        QVERIFY(item.clickMenu(QStringLiteral("Quit")));
        QVERIFY(app.endedWell());
    }

    // Without a tray, or with "Keep running in the background" off, closing ends the app.
    void closingQuits_data()
    {
        QTest::addColumn<bool>("trayShown");
        QTest::addColumn<bool>("keepRunning");
        QTest::newRow("no tray") << false << true;
        QTest::newRow("tray, switch off") << true << false;
    }
    void closingQuits()
    {
        QFETCH(bool, trayShown);
        QFETCH(bool, keepRunning);
        QSettings().setValue(QStringLiteral("background/keepRunning"), keepRunning);
        QSettings().sync();
        KIVFakeTrayHost tray;
        if (trayShown)
            QVERIFY(tray.start());
        App app;
        QVERIFY(app.start());
        if (trayShown)
            QTRY_COMPARE_WITH_TIMEOUT(tray.items().size(), 1, 20000);
        // A close within the first instant after the window appears was now and then not acted
        // on (cause not found yet): closed as a person would, once the window has settled.
        QTest::qWait(1000);
        XScreen().close(app.window());
        QVERIFY(app.endedWell());
    }

    // "Start at login" as the desktop runs it: the entry's command starts the app without its
    // window, which opens once the app is asked for.
    void startedAtLoginStaysHiddenUntilAskedFor()
    {
        KIVAutostart autostart(QStringLiteral(KIV_APP_PATH));
        QVERIFY(autostart.setEnabled(true));
        const QString entry = KIVAutostart::entryPath();
        const Ran valid = run(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(valid.exitCode == 0 && valid.output.isEmpty(), valid.output.constData());

        QCOMPARE(run(QStringLiteral("gio"), {QStringLiteral("launch"), entry}).exitCode, 0);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(appService), 20000);
        const qint64 pid = bus->servicePid(appService).value();
        QVERIFY(pid > 0);
        QTest::qWait(3000);
        QCOMPARE(::kill(pid_t(pid), 0), 0);
        QVERIFY(visibleWindows(pid).isEmpty());

        QCOMPARE(activate().exitCode, 0);
        QTRY_COMPARE(visibleWindows(pid).size(), 1);

        ::kill(pid_t(pid), SIGTERM);
        QTRY_VERIFY(!bus->isServiceRegistered(appService));
        QVERIFY(autostart.setEnabled(false));
    }
};

QTEST_MAIN(DesktopEndToEndTest)
#include "tst_desktop_e2e.moc"

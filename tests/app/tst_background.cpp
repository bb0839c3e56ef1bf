// Running without the window, on this test's private session bus: the tray is found as panels
// announce it, its icon and tooltip count the unread conversations, a hidden window reads
// nothing, "Keep running in the background" is remembered and needs a tray, and "Start at login"
// writes an autostart entry that desktop-file-validate accepts and that a real launcher (gio)
// starts the program from, whatever its path holds.

#include "KIVFakeTrayHost.h"
#include "KIVTestClient.h"
#include "KIVUnreadFixtures.h"
#include "app/KIVAppRootModel.h"
#include "app/KIVAutostart.h"
#include "app/KIVBackgroundMode.h"
#include "app/KIVSystemTray.h"
#include "chat/KIVChatActivity.h"
#include "client/KIVEventStream.h"

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A root whose client reads two conversations from a test server.
struct Root {
    KIVTestServer server;
    std::unique_ptr<KIVAppRootModel> root;
    KIVChatActivity* activity;
    Root()
    {
        server.on("GET", "/v1/communication/conversations", {.body = kivTwoConversations});
        root = std::make_unique<KIVAppRootModel>(kivTestClient(server, QStringLiteral("tok")));
        activity = KIVChatActivity::of(root->api());
    }
    void arrive(const char* conversation, int n)
    {
        emit root->api()->events()->eventArrived(QStringLiteral("message"), kivMessageEvent(conversation, n));
    }
};

} // namespace

class TestBackground : public QObject {
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // Settings and the autostart folder in a folder of this test.
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QSettings().clear();
    }

    // Panels come and go: the tray is there while a watcher runs and a host has registered with it.
    void trayFollowsThePanel()
    {
        KIVSystemTray tray;
        QTest::qWait(200);
        QVERIFY(!tray.available());
        KIVFakeTrayHost host;
        host.setHostRegistered(false);
        QVERIFY(host.start());
        QTest::qWait(300);
        QVERIFY2(!tray.available(), "a watcher without a host draws nothing");
        host.setHostRegistered(true);
        QTRY_VERIFY(tray.available());
        host.stop();
        QTRY_VERIFY(!tray.available());
        QVERIFY(host.start());
        QTRY_VERIFY(tray.available());
    }

    // Icon and tooltip follow the unread conversations, and, like the launcher's count, show
    // nothing while notifications are off.
    void iconCountsUnreadConversations()
    {
        Root r;
        KIVSystemTray* tray = r.root->tray();
        const QUrl logo = tray->iconSource();
        QCOMPARE(tray->toolTip(), QStringLiteral("KivOne"));
        r.arrive("c1", 1);
        QTRY_COMPARE(tray->unread(), 1);
        QCOMPARE(tray->toolTip(), QStringLiteral("KivOne · unread conversations: 1"));
        QVERIFY(tray->iconSource() != logo);
        QVERIFY(QFile::exists(QLatin1Char(':') + tray->iconSource().path()));
        r.arrive("c2", 2);
        QTRY_COMPARE(tray->unread(), 2);
        QCOMPARE(tray->toolTip(), QStringLiteral("KivOne · unread conversations: 2"));

        r.root->notifier()->setEnabled(false);
        QCOMPARE(tray->unread(), 0);
        QCOMPARE(tray->iconSource(), logo);
        r.root->notifier()->setEnabled(true);
        QCOMPARE(tray->unread(), 2);
        r.activity->markRead(QStringLiteral("c1"));
        r.activity->markRead(QStringLiteral("c2"));
        QCOMPARE(tray->unread(), 0);
        QCOMPARE(tray->toolTip(), QStringLiteral("KivOne"));
    }

    // The conversation open in a hidden (or minimised) window reads nothing: its messages count
    // as unread until the window is shown again.
    void aHiddenWindowReadsNothing()
    {
        Root r;
        r.activity->setViewing(QStringLiteral("c1"));
        r.arrive("c1", 1);
        QTest::qWait(100);
        QCOMPARE(r.root->tray()->unread(), 0); // on screen: read as it arrives

        r.root->setWindowShown(false);
        r.arrive("c1", 2);
        QTRY_COMPARE(r.root->tray()->unread(), 1);
        QVERIFY(r.activity->isUnread(QStringLiteral("c1")));
        r.root->setWindowShown(true);
        QCOMPARE(r.root->tray()->unread(), 0);

        // Opened while hidden: not read until shown.
        r.root->setWindowShown(false);
        r.activity->setViewing(QString());
        r.arrive("c2", 3);
        QTRY_COMPARE(r.root->tray()->unread(), 1);
        r.activity->setViewing(QStringLiteral("c2"));
        QCOMPARE(r.root->tray()->unread(), 1);
        r.root->setWindowShown(true);
        QCOMPARE(r.root->tray()->unread(), 0);
    }

    void keepRunningIsRememberedAndNeedsATray()
    {
        KIVFakeTrayHost host;
        KIVSystemTray tray;
        KIVBackgroundMode mode(&tray);
        QVERIFY(mode.keepRunning()); // on by default
        QVERIFY(!mode.closesToTray());
        QSignalSpy closes(&mode, &KIVBackgroundMode::closesToTrayChanged);
        QVERIFY(host.start());
        QTRY_VERIFY(mode.trayAvailable());
        QVERIFY(mode.closesToTray());
        QVERIFY(!closes.isEmpty());
        mode.setKeepRunning(false);
        QVERIFY(!mode.closesToTray());
        QVERIFY(!KIVBackgroundMode(&tray).keepRunning());
        mode.setKeepRunning(true);
        QVERIFY(KIVBackgroundMode(&tray).closesToTray());
    }

    // The entry for programs whose paths need the Exec key's quoting, started by GLib's launcher
    // as a desktop starts it at login: the program runs with --background.
    void autostartEntryStartsTheProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "bin";
        QTest::newRow("spaces") << "Kiv One apps";
        QTest::newRow("quotes, dollar, backtick") << "it's \"the\" $HOME `x`";
        QTest::newRow("backslash") << "back\\slash";
        QTest::newRow("non-ASCII") << "Übung ünd 日本";
    }
    void autostartEntryStartsTheProgram()
    {
        QFETCH(QString, folder);
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath(folder));
        const QString program = QDir(scratch.path() + QLatin1Char('/') + folder).filePath(QStringLiteral("KivOne"));
        const QString record = scratch.filePath(QStringLiteral("ran"));
        {
            QFile script(program);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$KIV_AUTOSTART_RECORD\"\n");
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }

        KIVAutostart autostart(program);
        QVERIFY(!autostart.enabled());
        QVERIFY(autostart.setEnabled(true));
        QVERIFY(autostart.enabled());
        const QString entry = KIVAutostart::entryPath();
        QCOMPARE(entry, config.filePath(QStringLiteral("autostart/app.kivone.KivOne.desktop")));

        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY(validate.waitForFinished(20000));
        const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
        QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());

        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIV_AUTOSTART_RECORD"), record);
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
        QVERIFY(launcher.waitForFinished(20000));
        QVERIFY2(launcher.exitCode() == 0, launcher.readAllStandardError().constData());
        QTRY_VERIFY(QFile::exists(record) && readAll(record).endsWith(QLatin1Char('\n')));
        QCOMPARE(readAll(record), program + QStringLiteral("\n--background\n"));

        QVERIFY(autostart.setEnabled(false));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!autostart.enabled());
        QVERIFY(autostart.setEnabled(false)); // nothing to remove
    }

    // A program path an entry cannot carry is refused, and nothing is written.
    void autostartRefusesWhatAnEntryCannotCarry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("relative") << "KivOne";
        QTest::newRow("line break") << "/opt/Kiv\nOne/KivOne";
        QTest::newRow("tab") << "/opt/Kiv\tOne/KivOne";
    }
    void autostartRefusesWhatAnEntryCannotCarry()
    {
        QFETCH(QString, program);
        KIVAutostart autostart(program);
        QVERIFY(!autostart.setEnabled(true));
        QVERIFY(!QFile::exists(KIVAutostart::entryPath()));
    }

    // What desktops write into the entry when the person turns it off in their own settings.
    void theDesktopMayTurnItOff_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("GNOME") << "X-GNOME-Autostart-enabled=false";
        QTest::newRow("any desktop") << "Hidden=true";
    }
    void theDesktopMayTurnItOff()
    {
        QFETCH(QString, line);
        KIVAutostart autostart(QStringLiteral("/usr/bin/KivOne"));
        QVERIFY(autostart.setEnabled(true));
        QFile entry(KIVAutostart::entryPath());
        QVERIFY(entry.open(QIODevice::Append));
        entry.write(line.toUtf8() + '\n');
        entry.close();
        QVERIFY(!autostart.enabled());
        QVERIFY(autostart.setEnabled(true)); // written anew: on again
        QVERIFY(autostart.enabled());
        QVERIFY(autostart.setEnabled(false));
    }

    // Where the entry cannot be written, the switch stays off and says so.
    void anEntryThatCannotBeWrittenLeavesTheSwitchOff()
    {
        QTemporaryDir scratch;
        const QString notAFolder = scratch.filePath(QStringLiteral("config"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", notAFolder.toUtf8());
        KIVBackgroundMode mode(nullptr);
        QSignalSpy changed(&mode, &KIVBackgroundMode::startAtLoginChanged);
        mode.setStartAtLogin(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!mode.startAtLogin());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
};

QTEST_MAIN(TestBackground)
#include "tst_background.moc"

// The Me tab's switches for running without the window, in the real window under Xvfb with the
// tray this test plays on its private session bus: "Keep running in the background when the
// window is closed" (on by default, only where a tray is shown) and "Start at login" (writes and
// removes the autostart entry); and the tray icon's menu as the tray reads it. CTest runs it in
// English and in German; pictures in both themes go to <build>/screenshots/background/.

#include "KIVDemoWorld.h"
#include "KIVFakeTrayHost.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"
#include "app/KIVAutostart.h"
#include "client/KIVLanguage.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool german()
{
    return QLocale::system().language() == QLocale::German;
}

QString picture(const QString& name)
{
    return QStringLiteral("background/%1-%2").arg(german() ? QStringLiteral("de") : QStringLiteral("en"), name);
}

} // namespace

class TestBackgroundSettings : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    KIVFakeTrayHost tray;

    // The signed-in tabs with the Me tab scrolled to its settings.
    QQuickItem* showSettings(KIVQmlHarness& ui, KIVAppRootModel& root, bool dark)
    {
        ui.setDarkTheme(dark);
        if (!ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}))
            return nullptr;
        if (!QTest::qWaitFor([&] { return kivShown(ui.find("tabBar")); }, 10000))
            return nullptr;
        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        if (!QTest::qWaitFor([&] { return kivShown(me); }))
            return nullptr;
        QQuickItem* scroll = kivFindItem(me, "moduleListScroll");
        scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
        ui.settle(250);
        return me;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QSettings().clear();
        kivInstallTranslation();
        QVERIFY2(tray.start(), "the test runs in a private session bus");
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR "/background"));
    }

    void switches_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void switches()
    {
        QFETCH(bool, dark);
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        QTRY_VERIFY(root.tray()->available());
        KIVQmlHarness ui;
        QQuickItem* me = showSettings(ui, root, dark);
        QVERIFY(me);

        QQuickItem* keepRunning = kivFindItem(me, "keepRunningSwitch");
        QQuickItem* startAtLogin = kivFindItem(me, "startAtLoginSwitch");
        QVERIFY(kivShown(keepRunning) && kivShown(startAtLogin));
        QCOMPARE(keepRunning->property("text").toString(),
                 german() ? QStringLiteral("Im Hintergrund weiterlaufen, wenn das Fenster geschlossen wird")
                          : QStringLiteral("Keep running in the background when the window is closed"));
        QCOMPARE(startAtLogin->property("text").toString(),
                 german() ? QStringLiteral("Bei der Anmeldung starten") : QStringLiteral("Start at login"));
        QVERIFY(keepRunning->property("checked").toBool());
        QVERIFY(!startAtLogin->property("checked").toBool());
        ui.screenshot(picture(QStringLiteral("%1-settings").arg(dark ? "dark" : "light")));

        // Start at login: the entry is written, and removed again.
        ui.click(startAtLogin);
        QTRY_VERIFY(QFile::exists(KIVAutostart::entryPath()));
        QVERIFY(startAtLogin->property("checked").toBool());
        QVERIFY(root.backgroundMode()->startAtLogin());
        ui.screenshot(picture(QStringLiteral("%1-start-at-login").arg(dark ? "dark" : "light")));
        ui.click(startAtLogin);
        QTRY_VERIFY(!QFile::exists(KIVAutostart::entryPath()));
        QVERIFY(!startAtLogin->property("checked").toBool());

        // Keep running: off closes the window for good, on again hides it in the tray.
        ui.click(keepRunning);
        QTRY_VERIFY(!root.backgroundMode()->keepRunning());
        QVERIFY(!root.backgroundMode()->closesToTray());
        ui.click(keepRunning);
        QTRY_VERIFY(root.backgroundMode()->closesToTray());
    }

    // Where no tray is shown, closing quits: the switch that would say otherwise is not there.
    void withoutATrayOnlyStartAtLogin()
    {
        tray.stop();
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        QTest::qWait(300);
        QVERIFY(!root.tray()->available());
        KIVQmlHarness ui;
        QQuickItem* me = showSettings(ui, root, false);
        QVERIFY(me);
        QVERIFY(!kivShown(kivFindItem(me, "keepRunningSwitch")));
        QVERIFY(kivShown(kivFindItem(me, "startAtLoginSwitch")));
        ui.screenshot(picture(QStringLiteral("light-settings-no-tray")));
        QVERIFY(tray.start());
    }

    // The tray icon as the tray reads it over the bus: its tooltip and its menu, whose entries
    // and a click on the icon reach the window.
    void trayIconAndMenu()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        QTRY_VERIFY(root.tray()->available());
        KIVQmlHarness ui;
        const int before = int(tray.items().size());
        QQmlComponent component(ui.engine(), QUrl(QStringLiteral("qrc:/KivOne/App/KIVTray.qml")));
        std::unique_ptr<QObject> icon(
            component.createWithInitialProperties({{QStringLiteral("tray"), QVariant::fromValue(root.tray())}}));
        QVERIFY2(icon, qPrintable(component.errorString()));
        QTRY_COMPARE(tray.items().size(), before + 1);
        const KIVTrayItem item(tray.items().back());
        QTRY_COMPARE(item.toolTip(), QStringLiteral("KivOne"));
        const QString open = german() ? QStringLiteral("KivOne öffnen") : QStringLiteral("Open KivOne");
        const QString quit = german() ? QStringLiteral("Beenden") : QStringLiteral("Quit");
        QCOMPARE(item.menu(), (QStringList{open, quit}));
        item.picture().save(QStringLiteral(KIV_SCREENSHOT_DIR "/") + picture(QStringLiteral("tray-menu.png")));

        QSignalSpy toggled(icon.get(), SIGNAL(toggleRequested()));
        QSignalSpy opened(icon.get(), SIGNAL(openRequested()));
        QSignalSpy quitted(icon.get(), SIGNAL(quitRequested()));
        QVERIFY(item.activate());
        QTRY_COMPARE(toggled.count(), 1);
        QVERIFY(item.clickMenu(open));
        QTRY_COMPARE(opened.count(), 1);
        QVERIFY(item.clickMenu(quit));
        QTRY_COMPARE(quitted.count(), 1);
    }
};

QTEST_MAIN(TestBackgroundSettings)
#include "tst_background_settings.moc"

// Every screen in the light and the dark theme, at a phone's width, a small window and a wide
// one, saved to <build>/screenshots/gallery/ for people to look at (each also passes the
// harness's markup check).

#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

// Walks the app from sign-in to the quick switcher once for each pairing of theme and width,
// saving a picture at each stop. everyScreen() sets the prefix that shoot() puts before each name,
// so it has to come before the first picture. The walk has two parts on one test server, each with
// its own root and harness: without a token through registration, then with one through the tabs.
class TestGallery : public QObject {
    Q_OBJECT

    QString prefix;

    void shoot(KIVQmlHarness& ui, const char* screen)
    {
        // Gives the scene a moment before the picture; for Discover and Me, which wait for no item
        // first, this is the only wait.
        ui.settle(250);
        ui.screenshot(prefix + QLatin1String(screen));
    }

    QQuickItem* showRoot(KIVQmlHarness& ui, KIVAppRootModel& root, bool dark, int width)
    {
        ui.setDarkTheme(dark);
        // The phone width gets a tall window, 390 x 844; the others are 900 x 800 and 1400 x 800.
        ui.window()->resize(width, width >= 900 ? 800 : 844);
        // The result goes back for the caller to verify, since a failing QVERIFY in here would
        // leave only this helper.
        return ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}});
    }

private slots:
    void initTestCase() { QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR "/gallery")); }

    void everyScreen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        for (bool dark : {false, true}) {
            for (int width : {390, 900, 1400})
                QTest::addRow("%s-%d", dark ? "dark" : "light", width) << dark << width;
        }
    }

    void everyScreen()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        // For dark at 390 the first picture becomes gallery/dark-390-01-sign-in.
        prefix = QStringLiteral("gallery/%1-%2-").arg(dark ? "dark" : "light").arg(width);

        KIVTestServer server;
        kivScriptDemoWorld(server);
        {
            // No token, so the app starts at sign-in. The block ends this root before the
            // signed-in one is made, and the harness, declared second, is destroyed before the
            // model it shows.
            KIVAppRootModel root(kivTestClient(server));
            KIVQmlHarness ui;
            QVERIFY(showRoot(ui, root, dark, width));
            QTRY_VERIFY(kivShown(ui.find("signInPage")));
            shoot(ui, "01-sign-in");
            // Invokes the signal itself instead of clicking at a position, so it does not matter
            // where the link lies at this width.
            QMetaObject::invokeMethod(ui.find("createKivIDLink"), "clicked");
            QTRY_VERIFY(kivShown(ui.find("registrationPage")));
            shoot(ui, "02-registration-details");
            QObject* model = ui.find("registrationPage")->property("model").value<QObject*>();
            model->setProperty("name", QStringLiteral("New Person"));
            model->setProperty("username", QStringLiteral("new_person"));
            model->setProperty("email", QStringLiteral("new@kiv.example"));
            model->setProperty("password", QStringLiteral("Sturdy-Pass-2026"));
            model->setProperty("confirm", QStringLiteral("Sturdy-Pass-2026"));
            QMetaObject::invokeMethod(model, "startSendCode");
            QTRY_VERIFY(kivShown(ui.find("codeField")));
            shoot(ui, "03-registration-code");
        }
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root, dark, width));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        shoot(ui, "04-chats");
        QQuickItem* chats = ui.find("chatsTab");
        QMetaObject::invokeMethod(kivFindItem(chats, "moduleRow_chat"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("message_m3")));
        shoot(ui, "05-chat");

        ui.click(ui.find("tab_KivLive"));
        QQuickItem* live = ui.find("liveTab");
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p1")));
        QMetaObject::invokeMethod(kivFindItem(kivFindItem(live, "post_p1"), "repliesButton"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(live, "reply_r1")));
        shoot(ui, "06-kivlive");
        ui.click(ui.find("tab_KivPlus"));
        QTRY_VERIFY(kivShown(kivFindItem(ui.find("plusTab"), "post_p3")));
        shoot(ui, "07-kivplus");
        ui.click(ui.find("tab_Discover"));
        shoot(ui, "08-discover");
        ui.click(ui.find("tab_Me"));
        shoot(ui, "09-me");
        QQuickItem* me = ui.find("meTab");
        // The settings at the end of the tab.
        QQuickItem* scroll = kivFindItem(me, "moduleListScroll");
        // Scrolls to the end: content 1500 high in a view of 700 gives 800, while content shorter
        // than the view would give a negative offset and is held at 0.
        scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
        QVERIFY(kivShown(kivFindItem(me, "notificationsSwitch")));
        shoot(ui, "09-me-settings");
        scroll->setProperty("contentY", 0);
        QMetaObject::invokeMethod(kivFindItem(me, "moduleRow_pay"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(me, "moduleScreen")));
        shoot(ui, "10-module");
        QTest::keyClick(ui.window(), Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(kivShown(ui.find("switcherField")));
        // Keys reach whichever item has the focus, so typing has to wait until the field has it.
        QTRY_COMPARE(ui.window()->activeFocusItem(), ui.find("switcherField"));
        for (const char key : {'k', 'i', 'v'})
            QTest::keyClick(ui.window(), key);
        QTRY_VERIFY(kivShown(ui.find("switcherRow_4")));
        shoot(ui, "11-quick-switcher");
    }
};

QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"

// One screen of each kind driven by the keyboard alone: a form (sign-in), the tabs, the chat,
// a feed, a module list with its module screen, going back, and the quick switcher.

#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"

#include <QQuickItem>
#include <QTest>

// Sends key events to the window of a whole app root and checks where the focus lands, which
// screen shows and what reaches the test server. Each test builds its own server, root and harness
// in that order, so on leaving, the harness goes first and the server last. Keys go to whichever
// item has the focus, so the tests check the focus before they type.
class TestKeyboard : public QObject {
    Q_OBJECT

    static void typeText(QWindow* window, const QString& text)
    {
        // Only Latin-1 text can be typed this way: toLatin1() turns other characters into 0. Line
        // breaks are sent through press() instead.
        for (const QChar ch : text)
            QTest::keyClick(window, ch.toLatin1());
    }
    static void press(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The short wait runs the event loop after the key, which lets callers check the focus
        // with a plain QCOMPARE straight afterwards.
        QTest::keyClick(window, key, modifiers);
        QTest::qWait(30);
    }
    // Null while no item has the focus. The cast is unchecked, so the window has to be a
    // QQuickWindow.
    static QQuickItem* focused(QWindow* window) { return static_cast<QQuickWindow*>(window)->activeFocusItem(); }

private slots:
    void signInByKeyboard()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        server.on(
            "POST", "/v1/auth/sign-in",
            {200,
             R"({"token":"fresh","expires_at":"2030-01-01T00:00:00Z","account":{"id":"u1","username":"demo",)"
             R"("email":"demo@kiv.example","kiv_id":"KIV-7F3K-2Q9D","display_name":"Demo User","preferred_language":"en"}})"});
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QWindow* window = ui.window();
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        // Nothing is clicked: the page has to put the focus in its first field by itself.
        QTRY_COMPARE(focused(window), ui.find("loginField"));
        typeText(window, "demo");
        // Return in the first field only moves on to the password; Return there submits the form.
        press(window, Qt::Key_Return);
        QCOMPARE(focused(window), ui.find("passwordField"));
        typeText(window, "secret");
        press(window, Qt::Key_Return);
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        const auto signIn = server.requests("POST", "/v1/auth/sign-in");
        // One request shows that the first Return sent nothing. It also guards front() below,
        // which is undefined on an empty list.
        QCOMPARE(signIn.size(), std::size_t(1));
        QVERIFY(signIn.front().body.contains("\"identifier\":\"demo\""));
    }

    void tabsChatAndFeedByKeyboard()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QWindow* window = ui.window();
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QQuickItem* bar = ui.find("tabBar");

        // Ctrl+1 … Ctrl+5.
        press(window, Qt::Key_5, Qt::ControlModifier);
        // Digit n selects index n - 1: Ctrl+5 gives 4, and Ctrl+2 below gives 1.
        QCOMPARE(bar->property("currentIndex").toInt(), 4);
        press(window, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(bar->property("currentIndex").toInt(), 1);

        // The feed: focus starts in the search; Tab reaches the composer; Ctrl+Enter publishes; F5 reloads.
        QQuickItem* live = ui.find("liveTab");
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p1")));
        QTRY_COMPARE(focused(window), kivFindItem(live, "searchField"));
        QQuickItem* composer = kivFindItem(live, "composer");
        // Tabs until the composer has the focus, at most 12 times, so controls may be added before
        // it without changing the test. The bound ends the loop if the composer is never reached,
        // and the comparison after it then fails.
        for (int i = 0; i < 12 && focused(window) != composer; ++i)
            press(window, Qt::Key_Tab);
        QCOMPARE(focused(window), composer);
        typeText(window, "Hello keyboard");
        press(window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(server.count("POST", "/v1/social/live/posts"), 1);
        QVERIFY(server.requests("POST", "/v1/social/live/posts").front().body.contains("Hello keyboard"));
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p1")));
        // Earlier steps have loaded the feed already, so the count is taken just before F5 and has
        // to rise by one, say from 2 to 3.
        const int loads = server.count("GET", "/v1/social/live/feed?mode=latest&q=");
        press(window, Qt::Key_F5);
        QTRY_COMPARE(server.count("GET", "/v1/social/live/feed?mode=latest&q="), loads + 1);

        // The module list: Tab to the chat row, Space opens it; the composer has focus; Enter
        // sends, Shift+Enter adds a line; F5 reloads the conversations; Escape goes back.
        press(window, Qt::Key_1, Qt::ControlModifier);
        QQuickItem* chats = ui.find("chatsTab");
        QQuickItem* chatRow = kivFindItem(chats, "moduleRow_chat");
        for (int i = 0; i < 8 && focused(window) != chatRow; ++i)
            press(window, Qt::Key_Tab);
        QCOMPARE(focused(window), chatRow);
        press(window, Qt::Key_Space);
        // Depth 1 is the module list alone; 2 means the chat screen lies on top of it.
        QTRY_COMPARE(chats->property("depth").toInt(), 2);
        QTRY_VERIFY(kivShown(ui.find("message_m1")));
        // The live tab has an item named composer too, so the search is limited to this tab.
        QQuickItem* chatComposer = kivFindItem(chats, "composer");
        QTRY_COMPARE(focused(window), chatComposer);
        typeText(window, "On my");
        // Shift+Return must not send: the text is checked with its line break before the plain
        // Return posts it.
        press(window, Qt::Key_Return, Qt::ShiftModifier);
        typeText(window, "way!");
        QCOMPARE(chatComposer->property("text").toString(), QStringLiteral("On my\nway!"));
        press(window, Qt::Key_Return);
        QTRY_COMPARE(server.count("POST", "/v1/communication/conversations/c1/messages"), 1);
        // The body is JSON, where a line break is written as a backslash and an n, hence the
        // doubled backslash in this literal.
        QVERIFY(server.requests("POST", "/v1/communication/conversations/c1/messages")
                    .front()
                    .body.contains("On my\\nway!"));
        QTRY_VERIFY(kivShown(ui.find("message_m5")));
        QTRY_COMPARE(focused(window), chatComposer); // typing goes on after the send
        QCOMPARE(chatComposer->property("text").toString(), QString());
        const int listLoads = server.count("GET", "/v1/communication/conversations");
        // Ctrl+R is the key tried here for reloading; as with the feed, the count is compared with
        // the one taken just before.
        press(window, Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(server.count("GET", "/v1/communication/conversations"), listLoads + 1);
        press(window, Qt::Key_Escape);
        QTRY_COMPARE(chats->property("depth").toInt(), 1);

        // Alt+Left goes back as well.
        press(window, Qt::Key_4, Qt::ControlModifier);
        QQuickItem* discover = ui.find("discoverTab");
        // Opened through its signal, since only the way back is tested here.
        QMetaObject::invokeMethod(kivFindItem(discover, "moduleRow_search"), "clicked");
        QTRY_COMPARE(discover->property("depth").toInt(), 2);
        // The depth can already read 2 while the tab is still busy changing screens, so Alt+Left
        // waits for that to end.
        QTRY_VERIFY(!discover->property("busy").toBool());
        press(window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(discover->property("depth").toInt(), 1);
    }

    // Ctrl+K from anywhere: the switcher takes the typing, Up and Down choose, Enter opens the
    // place on its tab, Escape closes and gives the focus back.
    void quickSwitcherByKeyboard()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QWindow* window = ui.window();
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QQuickItem* bar = ui.find("tabBar");
        QQuickItem* field = nullptr;
        // Captures field by reference, so it sees the item found later on; until then the null
        // check makes it false. Being shown is not enough, as typing needs the focus as well.
        const auto opened = [&] { return field && kivShown(field) && focused(window) == field; };

        QTRY_VERIFY(focused(window) != nullptr);
        // Kept to compare after Escape. The wait above makes sure it is a real item, or two nulls
        // could count as focus given back.
        QQuickItem* before = focused(window);
        press(window, Qt::Key_K, Qt::ControlModifier);
        // The single = is meant: each retry looks the field up again until it is found, shown and
        // focused. Later openings use the same pointer.
        QTRY_VERIFY((field = ui.find("switcherField")) && opened());
        press(window, Qt::Key_Escape);
        QTRY_VERIFY(!kivShown(field));
        QCOMPARE(focused(window), before);

        // A conversation by its name: the chat screen with it open.
        press(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(opened());
        QCOMPARE(field->property("text").toString(), QString());
        typeText(window, "weekend");
        // Return opens the chosen row, so the first result has to be there before it is pressed.
        QTRY_VERIFY(kivShown(ui.find("switcherRow_0")));
        ui.screenshot(QStringLiteral("switcher-conversation"));
        press(window, Qt::Key_Return);
        QTRY_VERIFY(!kivShown(field));
        QCOMPARE(bar->property("currentIndex").toInt(), 0);
        QTRY_VERIFY(kivShown(ui.find("message_m4")));

        // From the chat's composer, a module by its name: Discover with its screen on top.
        QQuickItem* composer = kivFindItem(ui.find("chatsTab"), "composer");
        // The switcher is opened from a text field this time, to show that the shortcut works
        // there and leaves no letter behind.
        QTRY_COMPARE(focused(window), composer);
        press(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(opened());
        // The field has to start empty again: added to the last search this would read
        // "weekendstudio".
        typeText(window, "studio");
        press(window, Qt::Key_Return);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 3);
        QQuickItem* discover = ui.find("discoverTab");
        QTRY_COMPARE(discover->property("depth").toInt(), 2);
        QTRY_VERIFY(kivShown(kivFindItem(discover, "moduleScreen")));
        // Looks for the title inside the current screen only, because the one beneath it in the
        // stack may have a title too.
        QCOMPARE(kivFindItem(discover->property("currentItem").value<QQuickItem*>(), "navTitle")
                     ->property("text")
                     .toString(),
                 QStringLiteral("Kiv Studio"));
        QCOMPARE(composer->property("text").toString(), QString()); // Ctrl+K typed nothing there

        // Down twice past the two "Live" modules: the KivLive feed.
        press(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(opened());
        typeText(window, "live");
        // With three results the choice goes 0, 1, 2, stays at 2, then 1 and 2 again. If Down
        // wrapped round, or counted on past the end, the Up and Down that follow would not finish
        // on row 2.
        press(window, Qt::Key_Down);
        press(window, Qt::Key_Down);
        press(window, Qt::Key_Down); // stays on the last
        press(window, Qt::Key_Up);
        press(window, Qt::Key_Down);
        press(window, Qt::Key_Return);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 1);
        QTRY_VERIFY(kivShown(kivFindItem(ui.find("liveTab"), "post_p1")));

        // Me: its tab at its first screen.
        press(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(opened());
        typeText(window, "me");
        press(window, Qt::Key_Return);
        // Unlike "studio", this entry opens no module screen: the account header of the tab itself
        // has to show.
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 4);
        QTRY_VERIFY(kivShown(kivFindItem(ui.find("meTab"), "accountHeader")));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

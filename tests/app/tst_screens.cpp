// Every screen of the shell and the module catalog, loaded in a real window with real
// view-models against a real HTTPS server: texts, enabled states and a screenshot of each.

#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"
#include "modules/KIVModules.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

namespace {
// Also spliced into the sign-in reply, so it must stay a complete JSON object. The "me" tab checks
// compare the display name, username and Kiv ID with these values.
const QByteArray accountJson = R"({"id":"u1","username":"demo","email":"demo@kiv.example","kiv_id":"KIV-7F3K-2Q9D",)"
                               R"("display_name":"Demo User","preferred_language":"en"})";

// The server closes its port as it goes out of scope, which leaves a valid address that refuses
// connections.
QUrl deadOrigin()
{
    KIVTestServer gone;
    return gone.baseURL();
}
} // namespace

// The helpers stand above "private slots" because Qt Test runs the private slots as test
// functions. The tests make a scripted server, a root around its client and a harness window, then
// find items by object name. Nobody calls restore() here: the opening screen does it by appearing.
class TestScreens : public QObject {
    Q_OBJECT

    // The root around `api`, shown in the harness; the root view-model lives as long as the test.
    QQuickItem* showRoot(KIVQmlHarness& ui, KIVAppRootModel& root)
    {
        // The model is passed as a plain pointer, so the root must be declared before the harness:
        // the window is then torn down first.
        return ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}});
    }

    // Looks only at texts visible at this moment and does not wait, so the caller first waits for
    // the screen. A missing text is recorded as a failure and ends this helper, while the calling
    // test goes on with its next line.
    void expectTexts(KIVQmlHarness& ui, const QStringList& texts)
    {
        const QStringList visible = ui.visibleTexts();
        for (const QString& text : texts)
            QVERIFY2(visible.contains(text), qPrintable(QStringLiteral("missing text: ") + text));
    }

    // The item of that QML type shown in the window, settled (not still sliding in).
    static QQuickItem* shownScreen(QQuickItem* item, const QByteArray& type)
    {
        // A type written in QML can carry a generated ending in its class name, such as
        // KIVChatView_QMLTYPE_12. Asking for the name alone or followed by "_QML" accepts both
        // forms and keeps out a longer type name that merely starts the same.
        const QByteArray className = item->metaObject()->className();
        if ((className == type || className.startsWith(type + "_QML")) && kivShown(item)) {
            // The navigation stack is looked for two parents up. Without such a parent, or if it
            // has no "busy" property, the item counts as settled, since a missing property reads
            // as false.
            auto* stack = item->parentItem() ? item->parentItem()->parentItem() : nullptr;
            if (!stack || !stack->property("busy").toBool())
                return item;
        }
        // Also reached when the type matched but was hidden or still sliding in. The search goes
        // depth first and returns the first match; the null at the end makes a waiting caller try
        // again.
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = shownScreen(child, type))
                return found;
        }
        return nullptr;
    }

private slots:
    void signInScreen()
    {
        KIVTestServer server;
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        // With no saved token the root moves from the opening screen to sign-in by itself, but not
        // within the first call, so this waits.
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        expectTexts(ui,
                    {"KivOne", "One App. A Bigger World.", "All in One. For a Better Life.",
                     "Sign in with your Kiv ID, username or email.", "Account", "Sign in",
                     "Passkey · not available yet", "QR sign-in · not available yet", "Create Kiv ID",
                     "Account recovery information"});
        QCOMPARE(ui.find("loginField")->property("placeholderText").toString(), "Kiv ID / username / email");
        QCOMPARE(ui.find("passwordField")->property("placeholderText").toString(), "Password");
        QCOMPARE(ui.find("passwordField")->property("echoMode").toInt(), 2 /* TextInput.Password */);
        QVERIFY(!ui.find("signInButton")->isEnabled());
        QVERIFY(!ui.find("passkeyButton")->isEnabled());
        QVERIFY(!ui.find("qrButton")->isEnabled());
        QVERIFY(!kivShown(ui.find("signInError")));
        QQuickItem* logo = ui.find("logo");
        // Ready means the picture was really found and decoded; a wrong path would leave another
        // status while the item still existed.
        QCOMPARE(logo->property("status").toInt(), 1 /* Image.Ready */);
        QCOMPARE(logo->width(), 144.0);
        ui.screenshot("sign-in");

        ui.type(ui.find("loginField"), "demo");
        // One filled field is not enough: the button needs both the login and the password.
        QVERIFY(!ui.find("signInButton")->isEnabled());
        ui.type(ui.find("passwordField"), "pw");
        QVERIFY(ui.find("signInButton")->isEnabled());
        ui.screenshot("sign-in-filled");
    }

    void signingInThroughTheScreenReachesTheTabs()
    {
        KIVTestServer server;
        KIVScriptedReply reply{
            200, R"({"token":"fresh","account":)" + accountJson + R"(,"expires_at":"2030-01-01T00:00:00Z"})"};
        // Holds the answer back for 400 ms, which keeps the busy state on screen long enough for
        // the checks and the screenshot below.
        reply.delayMs = 400;
        server.on("POST", "/v1/auth/sign-in", reply);
        server.on("GET", "/v1/auth/me", {401, R"({"error":"unauthorized"})"});
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        ui.type(ui.find("loginField"), "demo");
        ui.type(ui.find("passwordField"), "pw");
        ui.click(ui.find("signInButton"));
        QTRY_COMPARE(ui.find("signInButton")->property("text").toString(), "Signing in…");
        // While the request runs, the button and both fields are locked, so it cannot be sent
        // twice or changed under way.
        QVERIFY(!ui.find("signInButton")->isEnabled());
        QVERIFY(!ui.find("loginField")->isEnabled());
        QVERIFY(!ui.find("passwordField")->isEnabled());
        ui.screenshot("sign-in-busy");
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
    }

    void failedSignInShowsTheErrorLine()
    {
        KIVTestServer server;
        // The reply carries only the code "rate_limited"; the line on the screen must be the
        // readable sentence for it, not the code.
        server.on("POST", "/v1/auth/sign-in", {429, R"({"error":"rate_limited"})"});
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        ui.type(ui.find("loginField"), "demo");
        ui.type(ui.find("passwordField"), "wrong");
        ui.click(ui.find("signInButton"));
        QTRY_VERIFY(kivShown(ui.find("signInError")));
        QCOMPARE(ui.find("signInError")->property("text").toString(),
                 "Too many requests. Please wait before trying again.");
        // A failed attempt keeps the login that was typed, so only the password needs correcting.
        QCOMPARE(ui.find("loginField")->property("text").toString(), "demo");
        ui.screenshot("sign-in-error");
    }

    void openingScreen()
    {
        KIVTestServer server;
        KIVScriptedReply hold;
        // The check never ends, so the root stays on the opening screen for as long as the test
        // looks at it.
        hold.neverAnswer = true;
        server.on("GET", "/v1/auth/me", hold);
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved")));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        // Checked without waiting: the opening view must be there as soon as the window is shown.
        QVERIFY(kivShown(ui.find("openingView")));
        expectTexts(ui, {"Opening KIV…"});
        // The words come with a turning progress indicator from the first frame.
        QQuickItem* indicator = ui.find("openingIndicator");
        QVERIFY(kivShown(indicator));
        QVERIFY(indicator->property("running").toBool());
        ui.screenshot("opening");
    }

    void blockedNoticeAndAnotherAccount()
    {
        auto api = kivTestClient(deadOrigin(), std::make_unique<KIVMemoryTokenStore>());
        // The token must be stored before the root is made, since the root reads it during
        // construction. Without one it would go straight to sign-in and never be blocked.
        kivAwait(api->setToken(QStringLiteral("saved")));
        KIVAppRootModel root(std::move(api));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("blockedView")));
        expectTexts(ui, {"Could not check your saved session. Please retry.", "Retry", "Sign in with another account"});
        ui.screenshot("blocked");

        ui.click(ui.find("retryButton"));
        QTRY_VERIFY(kivShown(ui.find("blockedView"))); // checked again, still unreachable

        ui.click(ui.find("otherAccountButton"));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        // Choosing another account keeps the reason for the block, so the sign-in page opens with
        // its error line already showing, unlike a first visit.
        QVERIFY(kivShown(ui.find("signInError")));
        QCOMPARE(ui.find("signInError")->property("text").toString(),
                 "Could not check your saved session. Please retry.");
        QVERIFY(!kivStoredToken(*root.api()));
        ui.screenshot("sign-in-after-blocked");
    }

    void tabsAndModuleScreens()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, accountJson});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved")));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));

        const QStringList labels{"Chats", "KivLive", "KivPlus", "Discover", "Me"};
        QQuickItem* bar = ui.find("tabBar");
        QCOMPARE(bar->property("count").toInt(), 5);
        for (int i = 0; i < labels.size(); ++i) {
            QQuickItem* button = ui.find("tab_" + labels[i]);
            QVERIFY(button);
            QCOMPARE(button->property("text").toString(), labels[i]);
            // Each button must begin left of the end of its own fifth of the bar. In a bar 500
            // wide, the second button has to start before 200; buttons laid out in reverse order
            // would fail at the first one.
            QCOMPARE(button->property("x").toReal() < (i + 1) * bar->width() / 5, true);
        }
        QCOMPARE(bar->property("currentIndex").toInt(), 0);

        QQuickItem* chats = ui.find("chatsTab");
        ui.screenshot("tab-chats");
        // The account header and the sign-out button must not show on Chats; the same names are
        // looked up again under the Me tab, where they must.
        QVERIFY(!kivShown(kivFindItem(chats, "accountHeader")));
        QVERIFY(!kivShown(kivFindItem(chats, "signOutButton")));
        // The rows expected come from the catalog itself, so a module added to the Chats list is
        // checked here without a change to the test.
        for (const KIVModuleSpec& m : KIVModules::chats())
            QVERIFY2(kivShown(kivFindItem(chats, "moduleRow_" + m.id)), qPrintable(m.id));

        ui.click(ui.find("tab_KivLive"));
        QTRY_VERIFY(kivShown(ui.find("liveTab")));
        ui.screenshot("tab-kivlive");
        ui.click(ui.find("tab_KivPlus"));
        QTRY_VERIFY(kivShown(ui.find("plusTab")));
        ui.screenshot("tab-kivplus");

        ui.click(ui.find("tab_Discover"));
        QQuickItem* discover = ui.find("discoverTab");
        QTRY_VERIFY(kivShown(discover));
        // These ids are written out, so dropping one from Discover fails here. The rows only have
        // to exist; unlike the Chats rows, they are not required to be shown.
        for (const char* id :
             {"search", "translate", "social", "video", "live", "video-create", "live-create", "studio"})
            QVERIFY2(kivFindItem(discover, QStringLiteral("moduleRow_") + id), id);
        ui.screenshot("tab-discover");

        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        QTRY_VERIFY(kivShown(me));
        QVERIFY(kivShown(kivFindItem(me, "accountHeader")));
        QCOMPARE(kivFindItem(me, "accountName")->property("text").toString(), "Demo User");
        QCOMPARE(kivFindItem(me, "accountUsername")->property("text").toString(), "@demo");
        QCOMPARE(kivFindItem(me, "accountKivID")->property("text").toString(), "KIV-7F3K-2Q9D");
        QVERIFY(kivShown(kivFindItem(me, "signOutButton")));
        expectTexts(ui, {"Kiv ID", "Profile", "Kiv ID profile and account contexts.", "Me"});
        ui.screenshot("tab-me");

        // A module row opens its module screen on this tab's own stack.
        QQuickItem* settingsRow = kivFindItem(me, "moduleRow_settings");
        QVERIFY(settingsRow);
        // Emits the row's signal directly instead of moving the pointer, so it works wherever the
        // row lies in the scrolling list.
        QMetaObject::invokeMethod(settingsRow, "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(me, "moduleScreen")));
        // The screen counts as shown while it still slides in; waiting for the stack to finish
        // keeps the screenshot and the later click on a resting page.
        QTRY_VERIFY(!me->property("busy").toBool());
        // Two entries are the module list and the module screen. Discover, made by the click
        // earlier in this test, must still hold one, which shows that the tabs do not share a
        // stack.
        QCOMPARE(me->property("depth").toInt(), 2);
        QCOMPARE(ui.find("discoverTab")->property("depth").toInt(), 1);
        QQuickItem* screen = kivFindItem(me, "moduleScreen");
        QCOMPARE(kivFindItem(screen, "navTitle")->property("text").toString(), "Settings");
        QCOMPARE(kivFindItem(screen, "moduleSubtitle")->property("text").toString(),
                 "Language, notifications, data, storage and account settings.");
        // Picks Settings by its position in the Me list, index 13. Adding or moving a module
        // before it shifts that position, and this number has to follow.
        for (const QString& action : KIVModules::me().at(13).actions)
            QVERIFY(kivShown(kivFindItem(screen, "action_" + action)));
        QCOMPARE(kivFindItem(screen, "statusTitle")->property("text").toString(), "Service connection pending");
        QCOMPARE(kivFindItem(screen, "statusText")->property("text").toString(),
                 "Navigation and interface are prepared. Live service data and provider connections are the "
                 "remaining integration layer.");
        expectTexts(ui, {"Actions", "Status", "Data & Storage"});
        ui.screenshot("module-settings");
        ui.click(kivFindItem(screen, "navBack"));
        // The back button must remove the module screen and leave the list as the only entry.
        QTRY_COMPARE(me->property("depth").toInt(), 1);
    }

    // Every screen from every place that opens it, each made from its type: a renamed or broken
    // screen fails here (or the build) instead of something else showing in its place.
    void everyScreenOpensFromEveryPlace_data()
    {
        // A data row describes one way to a screen: who is signed in, an optional tab, then either
        // a row to activate or a function to call. Empty strings skip their step, and the last
        // column names the type that must end up visible.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("tab");      // the tab chosen first, if any
        QTest::addColumn<QString>("row");      // then the row or link activated there, if any
        QTest::addColumn<QString>("function"); // or the tabs' function called with `argument`
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("screen"); // the type that must be on screen, ready
        const QString none;
        // Has the same three keys as the map that KIVQuickSwitcherModel::destination() returns; if
        // those keys change, these places must change with them.
        const QVariantMap chatPlace{{"kind", "conversation"}, {"tab", 0}, {"target", "c1"}};
        const QVariantMap modulePlace{{"kind", "module"}, {"tab", 3}, {"target", "search"}};
        QTest::newRow("sign-in, signed out") << false << none << none << none << QVariant() << "KIVSignInView";
        QTest::newRow("registration from sign-in")
            << false << none << "createKivIDLink" << none << QVariant() << "KIVRegistrationView";
        QTest::newRow("tabs, signed in") << true << none << none << none << QVariant() << "KIVRootTabs";
        // Names no tab to click because Chats is the one chosen when the tabs come up.
        QTest::newRow("Chats tab") << true << none << none << none << QVariant() << "KIVModuleList";
        // Both feeds use the same type, so this row and the next can tell that a feed is shown but
        // not which of the two.
        QTest::newRow("KivLive tab") << true << "tab_KivLive" << none << none << QVariant() << "KIVSocialFeedView";
        QTest::newRow("KivPlus tab") << true << "tab_KivPlus" << none << none << QVariant() << "KIVSocialFeedView";
        QTest::newRow("Discover tab") << true << "tab_Discover" << none << none << QVariant() << "KIVModuleList";
        QTest::newRow("Me tab") << true << "tab_Me" << none << none << QVariant() << "KIVModuleList";
        // The chat row leads to a screen of its own, while the other module rows tried here open
        // the general module screen.
        QTest::newRow("chat from its Chats row")
            << true << none << "moduleRow_chat" << none << QVariant() << "KIVChatView";
        QTest::newRow("module from a Chats row")
            << true << none << "moduleRow_calls" << none << QVariant() << "KIVModuleScreen";
        QTest::newRow("module from a Discover row") << true << "tab_Discover"
                                                    << "moduleRow_search" << none << QVariant() << "KIVModuleScreen";
        QTest::newRow("module from a Me row") << true << "tab_Me"
                                              << "moduleRow_settings" << none << QVariant() << "KIVModuleScreen";
        // Starts on Me although the place belongs to tab 0, so openPlace must change the tab as
        // well as open the chat; a chat opened on a hidden tab would not count as shown.
        QTest::newRow("chat from the quick switcher")
            << true << "tab_Me" << none << "openPlace" << QVariant(chatPlace) << "KIVChatView";
        QTest::newRow("module from the quick switcher")
            << true << none << none << "openPlace" << QVariant(modulePlace) << "KIVModuleScreen";
        // Only the conversation's id is given, without a tab, so openConversation has to find its
        // way from KivLive to the chat by itself.
        QTest::newRow("chat from a notification")
            << true << "tab_KivLive" << none << "openConversation" << QVariant("c1") << "KIVChatView";
    }

    void everyScreenOpensFromEveryPlace()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, tab);
        QFETCH(QString, row);
        QFETCH(QString, function);
        QFETCH(QVariant, argument);
        QFETCH(QString, screen);
        // A screen that fails to load, or breaks as it comes up, says so only as a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml\\b")));
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, accountJson});
        // The list is empty, so the id "c1" used by two of the rows is not in it; the chat screen
        // must open all the same.
        server.on("GET", "/v1/communication/conversations", {200, R"({"conversations":[]})"});
        KIVAppRootModel root(signedIn ? kivTestClient(server, QStringLiteral("saved")) : kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        // Both starts pass through the opening screen first, so nothing is clicked before the tab
        // bar or the sign-in page is up.
        QTRY_VERIFY(kivShown(ui.find(signedIn ? "tabBar" : "signInPage")));
        if (!tab.isEmpty())
            ui.click(ui.find(tab));
        if (!row.isEmpty()) {
            // A tab's screen is made when the tab is first chosen, so its rows may not exist right
            // after the click.
            QTRY_VERIFY(kivShown(ui.find(row)));
            QMetaObject::invokeMethod(ui.find(row), "clicked");
        }
        if (!function.isEmpty()) {
            // The functions belong to the item loaded inside rootContent, so it is fetched only
            // now that the tab bar is up.
            QObject* tabs = ui.find("rootContent")->property("item").value<QObject*>();
            // A QML function with untyped parameters takes them as QVariant, hence the argument
            // type. The call returns false when no function of that name fits, so a renamed one
            // fails here.
            QVERIFY(QMetaObject::invokeMethod(tabs, function.toUtf8().constData(), Q_ARG(QVariant, argument)));
        }
        // The whole window is searched anew on each try, so a screen that is still loading or
        // sliding in is found once it has settled.
        QTRY_VERIFY2(shownScreen(ui.root(), screen.toUtf8()), qPrintable(screen + " is not on screen"));
    }

    // The tabs come up with the first tab's screen alone; another tab's screen is made when that
    // tab is first chosen (a feed loads then) and kept, navigation stack and all, from then on.
    void tabScreensAreMadeWhenFirstChosenAndKept()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, accountJson});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved")));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QVERIFY(kivShown(ui.find("chatsTab")));
        for (const char* later : {"liveTab", "plusTab", "discoverTab", "meTab"})
            QVERIFY2(!ui.find(later), later);

        ui.click(ui.find("tab_Discover"));
        // This pointer is kept to the end of the test, where it shows whether coming back gives
        // the same screen or a new one.
        QQuickItem* discover = ui.find("discoverTab");
        QTRY_VERIFY(kivShown(discover));
        QMetaObject::invokeMethod(kivFindItem(discover, "moduleRow_search"), "clicked");
        QTRY_COMPARE(discover->property("depth").toInt(), 2);
        // No feed has been chosen yet, so none may have asked the server; the count turns to 1
        // when KivLive is first opened.
        QCOMPARE(server.count("GET", "/v1/social/capabilities"), 0);

        ui.click(ui.find("tab_KivLive"));
        QTRY_VERIFY(kivShown(ui.find("liveTab")));
        QTRY_COMPARE(server.count("GET", "/v1/social/capabilities"), 1);
        // Opening one feed must not make the other, although both are of the same type.
        QVERIFY(!ui.find("plusTab"));

        ui.click(ui.find("tab_Discover"));
        QTRY_VERIFY(kivShown(discover));
        // The same object with its two entries proves that the tab was only hidden. A screen made
        // again would start with the list alone, at depth 1.
        QCOMPARE(ui.find("discoverTab"), discover);
        QCOMPARE(discover->property("depth").toInt(), 2);
    }

    // Switching to another tab makes the chat screen disappear (its load is cancelled) and
    // switching back makes it appear again (the list loads anew).
    void chatScreenAppearsAndDisappearsWithItsTab()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, accountJson});
        KIVScriptedReply slow{200, R"({"conversations":[]})"};
        // Twice the 1500 ms allowed below for the status to change, so the test can only pass if
        // the load is cancelled, not because the reply came.
        slow.delayMs = 3000;
        // The first load gets the slow reply and the one after coming back gets the quick one, so
        // the final status can be reached without the long delay.
        server.onSequence("GET", "/v1/communication/conversations", {slow, {200, R"({"conversations":[]})"}});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved")));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QQuickItem* chats = ui.find("chatsTab");
        QMetaObject::invokeMethod(kivFindItem(chats, "moduleRow_chat"), "clicked");
        QTRY_COMPARE(chats->property("depth").toInt(), 2);
        // Goes from the stack to the screen on top and on to that screen's view-model. The pointer
        // is used again after both tab changes, which relies on the stack keeping the screen
        // alive.
        QObject* chat = chats->property("currentItem").value<QObject*>()->property("model").value<QObject*>();
        QVERIFY(chat);
        // Waits for the request to reach the server, so that leaving the tab cancels a load that
        // is really under way.
        QTRY_COMPARE(server.count("GET", "/v1/communication/conversations"), 1);
        QCOMPARE(chat->property("status").toString(), "Loading conversations…");

        ui.click(ui.find("tab_KivLive"));
        // The load in flight ends at once instead of three seconds later.
        QTRY_VERIFY_WITH_TIMEOUT(chat->property("status").toString() != "Loading conversations…", 1500);

        ui.click(ui.find("tab_Chats"));
        // A second request shows that appearing loads again instead of reusing the cancelled
        // attempt.
        QTRY_COMPARE(server.count("GET", "/v1/communication/conversations"), 2);
        QTRY_COMPARE(chat->property("status").toString(), "No conversations yet.");
    }

    void signOutWithTheServerDownShowsAnEmptySignIn()
    {
        auto server = std::make_unique<KIVTestServer>();
        server->on("GET", "/v1/auth/me", {200, accountJson});
        KIVAppRootModel root(kivTestClient(*server, QStringLiteral("saved")));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        QTRY_VERIFY(kivShown(me));
        // Taken away only after the tabs are up, so the session was restored normally and just the
        // sign-out finds nobody to answer.
        server.reset();
        QQuickItem* signOut = kivFindItem(me, "signOutButton");
        QVERIFY(signOut);
        QMetaObject::invokeMethod(signOut, "clicked");
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        // The sign-in page must come up empty with its button disabled, as for a first visit, even
        // though the server never confirmed the sign-out.
        QCOMPARE(ui.find("loginField")->property("text").toString(), QString());
        QCOMPARE(ui.find("passwordField")->property("text").toString(), QString());
        QVERIFY(!ui.find("signInButton")->isEnabled());
        QVERIFY(!kivStoredToken(*root.api()));
    }

    void moduleScreenWithoutActions()
    {
        KIVQmlHarness ui;
        // The empty last field is the list of actions. The screen is shown on its own, without a
        // root, server or account, because it needs only the module's description.
        const KIVModuleSpec bare{"x", "Bare", "Nothing to do yet.", {}};
        QVERIFY(ui.show(QStringLiteral("KIVModuleScreen"), {{QStringLiteral("module"), QVariant::fromValue(bare)}}));
        // Without actions the whole section goes, heading included, while the status section
        // stays.
        QVERIFY(!kivShown(ui.find("actionsSection")));
        QVERIFY(kivShown(ui.find("statusSection")));
        expectTexts(ui, {"Bare", "Nothing to do yet.", "Status", "Service connection pending"});
    }
};

// These tests open real windows, so they need the GUI application that this macro creates.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"

// Root routing against a real HTTPS server: restore outcomes, the blocked notice's two choices,
// and sign-out whatever the server does.

#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"
#include "registration/KIVRegistrationRecords.h"

#include <QSignalSpy>
#include <QTest>

using Route = KIVAppRootModel::Route;

namespace {
// Used alone as the body of /v1/auth/me and also spliced into the sign-in and registration
// replies, so it has to stay one complete JSON object.
const QByteArray accountJson = R"({"id":"u1","username":"demo","email":"demo@kiv.example","kiv_id":"KIV-0001",)"
                               R"("display_name":"Demo User","preferred_language":"en"})";
const char* blockedText = "Could not check your saved session. Please retry.";

// An https origin on 127.0.0.1 where nothing listens any more.
QUrl deadOrigin()
{
    // The address is built before the local server is destroyed on return, so the caller gets a
    // well-formed URL whose port has just been closed.
    KIVTestServer gone;
    return gone.baseURL();
}
} // namespace

// No screens are loaded here. The tests play the part of the opening screen by calling restore()
// themselves, then follow route() to see where the root goes.
class TestRouting : public QObject {
    Q_OBJECT
private slots:
    void startsRestoring()
    {
        KIVTestServer server;
        KIVAppRootModel root(kivTestClient(server));
        QVERIFY(root.restoring());
        QVERIFY(!root.signedIn());
        QCOMPARE(root.route(), Route::Restoring);
    }

    // Without a saved token there is nothing to check, so sign-in must be reached even with no
    // server to ask; the empty request list proves that none was sent.
    void noStoredTokenGoesToSignInWithoutARequest()
    {
        KIVTestServer server;
        KIVAppRootModel root(kivTestClient(server));
        root.restore();
        QTRY_COMPARE(root.route(), Route::SignIn);
        QVERIFY(server.requests().empty());
    }

    void acceptedTokenGoesToTabs()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, accountJson});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved-token")));
        root.restore();
        root.restore(); // a second appearance while the first check runs starts nothing
        QTRY_COMPARE(root.route(), Route::Tabs);
        QVERIFY(root.api()->hasAccount());
        QCOMPARE(root.api()->account()->username, "demo");
        // Two calls to restore() but a single request: the second must see that a check is already
        // running.
        QCOMPARE(server.count("GET", "/v1/auth/me"), 1);
    }

    // The root reads the saved token as it is made and may open the connection, but the check
    // itself waits for "Opening KIV…" to appear.
    void theCheckWaitsForTheOpeningScreen()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, accountJson});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved-token")));
        // Gives a check sent too early 300 ms to show up. The server lists requests, not
        // connections, so a connection opened ahead of time does not break the next line.
        QTest::qWait(300);
        QVERIFY(server.requests().empty());
        QCOMPARE(root.route(), Route::Restoring);
        root.restore();
        QTRY_COMPARE(root.route(), Route::Tabs);
        QCOMPARE(server.count("GET", "/v1/auth/me"), 1);
    }

    // A 401 is a clear no from the server: the token is deleted and sign-in opens without an error
    // text. An unreachable server or a 500 gives no such answer and leads to the blocked notice
    // instead.
    void rejectedTokenGoesToSignInAndIsDeleted()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {401, R"({"error":"unauthorized"})"});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("stale-token")));
        root.restore();
        QTRY_COMPARE(root.route(), Route::SignIn);
        QVERIFY(!kivStoredToken(*root.api()));
        QCOMPARE(root.api()->errorMessage(), QString());
    }

    void unreachableServerBlocksThenRetryThenAnotherAccount()
    {
        // The server is already gone, so the token is put into the memory store by hand. It is
        // awaited before the root is made, because the root reads the saved token during its
        // construction.
        auto api = kivTestClient(deadOrigin(), std::make_unique<KIVMemoryTokenStore>());
        kivAwait(api->setToken(QStringLiteral("saved-token")));
        KIVAppRootModel root(std::move(api));
        root.restore();
        QTRY_COMPARE(root.route(), Route::Blocked);
        QCOMPARE(root.api()->errorMessage(), blockedText);
        // The token was not refused, so it must survive for Retry to use. value_or() turns a
        // missing token into an empty string, which fails the comparison instead of reading an
        // empty optional.
        QCOMPARE(kivStoredToken(*root.api()).value_or(QString()), QStringLiteral("saved-token"));

        // Retry shows "Opening KIV…" again; its appearance checks again and blocks again.
        root.retry();
        // retry() changes the route at once but leaves the check to the next restore(), which the
        // opening screen would call as it appears.
        QCOMPARE(root.route(), Route::Restoring);
        root.restore();
        QTRY_COMPARE(root.route(), Route::Blocked);

        root.signInWithAnotherAccount();
        // The route changes inside the call while the token is deleted a little later, hence the
        // plain comparison here and the waiting one below.
        QCOMPARE(root.route(), Route::SignIn);
        QTRY_VERIFY(!kivStoredToken(*root.api()));
        // The sign-in screen still shows the last session error until the next attempt.
        QCOMPARE(root.api()->errorMessage(), blockedText);
    }

    void retryReachesTabsOnceTheServerAnswers()
    {
        KIVTestServer server;
        // Replies are given in order: the first check gets the 500 and is blocked, the one after
        // retry() gets the account.
        server.onSequence("GET", "/v1/auth/me", {{500, R"({"error":"internal"})"}, {200, accountJson}});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved-token")));
        root.restore();
        QTRY_COMPARE(root.route(), Route::Blocked);
        root.retry();
        root.restore();
        QTRY_COMPARE(root.route(), Route::Tabs);
        QCOMPARE(root.api()->errorMessage(), QString());

        // The sign-in screen after signing out starts without the old restore error.
        server.on("POST", "/v1/auth/logout", {200, "{}"});
        root.signOut();
        QTRY_COMPARE(root.route(), Route::SignIn);
        QCOMPARE(root.api()->errorMessage(), QString());
    }

    void retryAnsweredWithRejectionShowsSignInWithoutTheOldError()
    {
        KIVTestServer server;
        // The first check leaves the blocked message behind and the second is refused. The refusal
        // must clear that message, unlike signInWithAnotherAccount(), which keeps it on the
        // sign-in screen.
        server.onSequence("GET", "/v1/auth/me",
                          {{500, R"({"error":"internal"})"}, {401, R"({"error":"unauthorized"})"}});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved-token")));
        root.restore();
        QTRY_COMPARE(root.route(), Route::Blocked);
        root.retry();
        root.restore();
        QTRY_COMPARE(root.route(), Route::SignIn);
        QCOMPARE(root.api()->errorMessage(), QString());
        QVERIFY(!kivStoredToken(*root.api()));
    }

    void anotherAccountRegisteredThenSignedOutShowsNoOldError()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {500, "{}"});
        server.on("GET", "/v1/auth/capabilities",
                  {200, R"({"email_verification":{"required":true,"configured":true}})"});
        server.on("POST", "/v1/auth/register",
                  {200, R"({"token":"fresh","account":)" + accountJson + R"(,"expires_at":"2030-01-01T00:00:00Z"})"});
        server.on("POST", "/v1/auth/logout", {200, "{}"});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("saved-token")));
        root.restore();
        QTRY_COMPARE(root.route(), Route::Blocked);
        root.signInWithAnotherAccount();
        QCOMPARE(root.route(), Route::SignIn);
        QCOMPARE(root.api()->errorMessage(), blockedText);

        // "Create Kiv ID" on that sign-in screen ends like a sign-in.
        KIVRegisterBody body{QStringLiteral("demo"),         QStringLiteral("demo@kiv.example"),
                             QStringLiteral("Abcdefghij1!"), QStringLiteral("Demo User"),
                             QStringLiteral("en"),           QStringLiteral("vt-1")};
        // Waits until the registration has finished. completeSignIn() moves to the tabs at once,
        // so it belongs after the account and token are there.
        kivAwait(root.api()->registerAccount(body));
        root.completeSignIn();
        QCOMPARE(root.route(), Route::Tabs);
        QCOMPARE(root.api()->errorMessage(), QString());

        root.signOut();
        QTRY_COMPARE(root.route(), Route::SignIn);
        // The blocked message was still set when registration began; it must not come back on the
        // sign-in screen after the new account signs out.
        QCOMPARE(root.api()->errorMessage(), QString());
    }

    void signInThenSignOutWithTheServerDown()
    {
        // Held by pointer so that the server can be taken away in the middle of the test, after it
        // has answered the sign-in.
        auto server = std::make_unique<KIVTestServer>();
        server->on("POST", "/v1/auth/sign-in",
                   {200, R"({"token":"fresh","account":)" + accountJson + R"(,"expires_at":"2030-01-01T00:00:00Z"})"});
        KIVAppRootModel root(kivTestClient(*server));
        root.restore();
        QTRY_COMPARE(root.route(), Route::SignIn);
        // Named arguments: GCC 12 destroys a by-value coroutine parameter twice when it is
        // converted from a temporary of another type.
        const QString login = QStringLiteral("demo");
        const QString password = QStringLiteral("pw");
        QVERIFY(kivAwait(root.api()->signIn(login, password)));
        root.completeSignIn();
        QCOMPARE(root.route(), Route::Tabs);

        // The sign-out request can no longer be answered, yet the token and the account must still
        // be removed on this side.
        server.reset();
        root.signOut();
        QCOMPARE(root.route(), Route::Tabs); // the tabs stay while sign-out is in flight
        QTRY_COMPARE(root.route(), Route::SignIn);
        QVERIFY(!kivStoredToken(*root.api()));
        QVERIFY(!root.api()->hasAccount());
    }

    void destroyedMidRestoreIsSafe()
    {
        // Gone while its first read and connection are under way.
        {
            KIVTestServer early;
            // Destroyed before the event loop has run again, so whatever the constructor started
            // is still unfinished. The short wait then lets those leftovers end without their
            // owner.
            auto root = std::make_unique<KIVAppRootModel>(kivTestClient(early, QStringLiteral("t")));
            root.reset();
            QTest::qWait(100);
        }

        KIVTestServer server;
        KIVScriptedReply slow{200, accountJson};
        slow.delayMs = 300;
        server.on("GET", "/v1/auth/me", slow);
        auto root = std::make_unique<KIVAppRootModel>(kivTestClient(server, QStringLiteral("t")));
        root->restore();
        // Waits until the server has the request, so the root is destroyed between question and
        // answer; the answer follows 300 ms after the request.
        QTRY_COMPARE(server.count("GET", "/v1/auth/me"), 1);
        root.reset();
        // Longer than the 300 ms delay, so the late reply falls inside the test. There is nothing
        // to compare: touching the destroyed root would show as a crash.
        QTest::qWait(500);
    }
};

// No window is opened in these tests, so they run without a GUI application.
QTEST_GUILESS_MAIN(TestRouting)
#include "tst_routing.moc"

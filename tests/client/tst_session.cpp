// Session lifecycle: restore's three outcomes, sign-in and sign-out.
#include "KIVTestClient.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Runs a client against a scripted server, or against an address where no connection succeeds, and
// checks what it holds afterwards: stored token, account, error message, blocked and busy flags.
// Each test builds its own server and client, so no state passes between tests and their order is
// free. A reply is registered by method and path before the call that needs it, and kivAwait
// finishes the call before the checks run. The server is declared ahead of the client, so the
// client is destroyed first.
const QString me = QStringLiteral("/v1/auth/me");
const QString signInPath = QStringLiteral("/v1/auth/sign-in");
const QString logout = QStringLiteral("/v1/auth/logout");
const QByteArray account = R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",
                               "display_name":"Anna","preferred_language":"en"})";
// Built from account at start-up, so it has to stay below it: constants in one source file are
// initialised from top to bottom.
const QByteArray session = R"({"token":"new-token","expires_at":"2030-01-01T00:00:00Z","account":)" + account + "}";
const QString blockedText = QStringLiteral("Could not check your saved session. Please retry.");
} // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void restoreWithoutTokenMakesNoRequest()
    {
        KIVTestServer server;
        auto api = kivTestClient(server);
        QVERIFY(!kivAwait(api->restoreSession()));
        QCOMPARE(int(server.requests().size()), 0);
        QVERIFY(!api->restoreBlocked());
    }

    void restoreConfirmedSetsTheAccount()
    {
        KIVTestServer server;
        server.on("GET", me, {200, account});
        auto api = kivTestClient(server, QStringLiteral("saved"));
        QVERIFY(kivAwait(api->restoreSession()));
        QCOMPARE(api->account()->username, QStringLiteral("anna"));
        QCOMPARE(server.requests().at(0).header("Authorization"), QByteArray("Bearer saved"));
    }

    // A 200 with a literal null confirms the session without giving an account, so a true result
    // from restoreSession does not mean that account() may be dereferenced.
    void restoreAnsweredWithNullIsStillSignedIn()
    {
        KIVTestServer server;
        server.on("GET", me, {200, "null"});
        auto api = kivTestClient(server, QStringLiteral("saved"));
        QVERIFY(kivAwait(api->restoreSession()));
        QVERIFY(!api->account());
    }

    // A 401 to the restore request is a definite answer: the token goes and the client ends
    // plainly signed out, neither blocked nor showing an error.
    void restoreRejectedDeletesTheToken()
    {
        KIVTestServer server;
        server.on("GET", me, {401, R"({"error":"whatever"})"});
        auto api = kivTestClient(server, QString()); // an empty stored token counts as stored
        QVERIFY(!kivAwait(api->restoreSession()));
        // One request tells this case from the one without a token, which also returns false but
        // asks nothing.
        QCOMPARE(int(server.requests().size()), 1);
        QVERIFY(!kivStoredToken(*api));
        QVERIFY(!api->account());
        QVERIFY(!api->restoreBlocked());
        QCOMPARE(api->errorMessage(), QString());
    }

    // In these rows the server says nothing definite about the token. The last one arrives with
    // status 200, but its account has only an id, so decoding fails and it counts as a failed
    // check too.
    void restoreThatCannotCheckKeepsTheTokenAndBlocks_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray("{}");
        QTest::newRow("404") << 404 << QByteArray("{}");
        QTest::newRow("undecodable account") << 200 << QByteArray(R"({"id":"u1"})");
    }
    void restoreThatCannotCheckKeepsTheTokenAndBlocks()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        KIVTestServer server;
        server.on("GET", me, {status, body});
        auto api = kivTestClient(server, QStringLiteral("saved"));
        QVERIFY(!kivAwait(api->restoreSession()));
        QCOMPARE(kivStoredToken(*api), std::optional<QString>(QStringLiteral("saved")));
        QVERIFY(api->restoreBlocked());
        QCOMPARE(api->errorMessage(), blockedText);

        // The next restore starts by clearing the blocked state.
        server.on("GET", me, {200, account});
        // Attached after the first restore, so it misses the change to blocked and counts just the
        // change back, hence one signal below.
        QSignalSpy blocked(api.get(), &KIVAPI::restoreBlockedChanged);
        QVERIFY(kivAwait(api->restoreSession()));
        QVERIFY(!api->restoreBlocked());
        QCOMPARE(blocked.count(), 1);
        QCOMPARE(api->errorMessage(), QString()); // the session is confirmed: no old error stays behind
    }

    void restoreWithServerUnreachableBlocks()
    {
        auto api = kivTestClient(QUrl(QStringLiteral("https://127.0.0.1:1")), std::make_unique<KIVMemoryTokenStore>());
        // The memory store starts empty. Without this write the restore would return false without
        // trying the server, and would not block.
        kivAwait(api->setToken(QStringLiteral("saved")));
        QVERIFY(!kivAwait(api->restoreSession()));
        QVERIFY(api->restoreBlocked());
        QCOMPARE(api->errorMessage(), blockedText);
        QVERIFY(kivStoredToken(*api));

        // Forgetting works with the server still unreachable: it removes the token and lifts the
        // block, but leaves the message.
        kivAwait(api->forgetSavedSession());
        QVERIFY(!api->restoreBlocked());
        QVERIFY(!kivStoredToken(*api));
        QCOMPARE(api->errorMessage(), blockedText); // shown on the sign-in screen until the next attempt
    }

    // The slot on accountChanged reads the token back at that very moment. If the account were
    // announced ahead of the write, the read would find an empty store.
    void signInStoresTheTokenBeforeTheAccount()
    {
        KIVTestServer server;
        server.on("POST", signInPath, {200, session});
        auto api = kivTestClient(server);
        std::optional<QString> tokenWhenAccountArrived;
        bool readDone = false;
        QObject::connect(api.get(), &KIVAPI::accountChanged, [&] {
            // Read the store the moment the account appears.
            auto read = [](KIVAPI* client, std::optional<QString>* out, bool* done) -> QCoro::Task<> {
                *out = co_await client->token();
                *done = true;
            };
            // The pointers go in as arguments because arguments are copied into the coroutine's
            // frame, while captures would live in the lambda object, which is gone once this slot
            // returns.
            read(api.get(), &tokenWhenAccountArrived, &readDone);
        });
        QVERIFY(kivAwait(api->signIn(QStringLiteral("  Anna "), QString())));
        // The read may end later than signIn. Waiting also keeps the two locals it writes to alive
        // until it is done.
        QTRY_VERIFY(readDone);
        QCOMPARE(tokenWhenAccountArrived, std::optional<QString>(QStringLiteral("new-token")));
        QCOMPARE(api->account()->displayName, QStringLiteral("Anna"));
        QVERIFY(!api->busy());
        // Sent exactly as typed, an empty password included.
        QCOMPARE(server.requests().at(0).body, QByteArray(R"({"identifier":"  Anna ","password":""})"));
    }

    void signInFailuresReportAndStoreNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QByteArray("{}")
                             << "Sign-in failed or your session has ended. Please sign in again.";
        QTest::newRow("429") << 429 << QByteArray("{}") << "Too many requests. Please wait before trying again.";
        QByteArray broken = session;
        // The comma goes with the key, so the text stays valid JSON and the missing key is the one
        // thing wrong. The message names it by its path inside the session,
        // "account.preferred_language".
        broken.replace(R"(,"preferred_language":"en")", "");
        QTest::newRow("session missing a key")
            << 200 << broken << R"(The server's reply could not be read: "account.preferred_language" is missing.)";
    }
    void signInFailuresReportAndStoreNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        KIVTestServer server;
        server.on("POST", signInPath, {status, body});
        auto api = kivTestClient(server);
        QSignalSpy busy(api.get(), &KIVAPI::busyChanged);
        QVERIFY(!kivAwait(api->signIn(QStringLiteral("anna"), QStringLiteral("pw"))));
        QCOMPARE(api->errorMessage(), message);
        // Matters most for the last row: that reply does carry a token, but a session that fails
        // to decode must not leave half of itself behind.
        QVERIFY(!kivStoredToken(*api));
        QVERIFY(!api->account());
        QVERIFY(!api->busy());
        // One change to busy at the start and one back at the end, on failure as well.
        QCOMPARE(busy.count(), 2);
    }

    void secondSignInWhileBusyIsRefused()
    {
        KIVTestServer server;
        // The delay holds the first sign-in open while the second is tried.
        server.on("POST", signInPath, {.status = 401, .body = "{}", .delayMs = 300});
        auto api = kivTestClient(server);
        auto first = api->signIn(QStringLiteral("a"), QStringLiteral("b"));
        // The call runs up to its first wait before it returns, so the flag is already set
        // although nothing has been awaited yet.
        QVERIFY(api->busy());
        QVERIFY(!kivAwait(api->signIn(QStringLiteral("a"), QStringLiteral("b"))));
        QCOMPARE(api->errorMessage(), QString()); // untouched by the refused call
        QVERIFY(!kivAwait(std::move(first)));
        // Both calls return false, the first because of the 401, so that result alone does not
        // show a refusal. The single request does: the second call never reached the server.
        QCOMPARE(server.count("POST", signInPath), 1);
    }

    // Logout is scripted to fail with 500, yet the token and the account must be gone afterwards:
    // the local session does not depend on the server's agreement.
    void signOutSendsTheOldTokenAndAlwaysEndsTheSession()
    {
        KIVTestServer server;
        server.on("POST", signInPath, {200, session});
        server.on("POST", logout, {500, "{}"});
        auto api = kivTestClient(server);
        QVERIFY(kivAwait(api->signIn(QStringLiteral("anna"), QStringLiteral("pw"))));
        kivAwait(api->signOut());
        // The store is empty by now, so the token has to be picked up for this request before it
        // is deleted.
        QCOMPARE(server.requests(QByteArray("POST"), logout).at(0).header("Authorization"),
                 QByteArray("Bearer new-token"));
        QVERIFY(!kivStoredToken(*api));
        QVERIFY(!api->account());
    }

    void signOutWithServerUnreachableStillEndsTheSession()
    {
        auto api = kivTestClient(QUrl(QStringLiteral("https://127.0.0.1:1")), std::make_unique<KIVMemoryTokenStore>());
        kivAwait(api->setToken(QStringLiteral("saved")));
        kivAwait(api->signOut());
        QVERIFY(!kivStoredToken(*api));
        QVERIFY(!api->account());
    }

    // A 401 ends the session when it answers a restore, but not when it answers an ordinary
    // request such as this one: the token and the account both stay.
    void aFailureOfAnotherOperationLeavesTheSessionAlone()
    {
        KIVTestServer server;
        server.on("POST", signInPath, {200, session});
        server.on("GET", "/v1/communication/conversations", {401, "{}"});
        auto api = kivTestClient(server);
        QVERIFY(kivAwait(api->signIn(QStringLiteral("anna"), QStringLiteral("pw"))));
        // The failure must still reach the caller, here as a non-empty text.
        QVERIFY(!kivAwaitFailure(api->request<EmptyResponse>(QStringLiteral("/v1/communication/conversations"),
                                                             QStringLiteral("GET")))
                     .isEmpty());
        QCOMPARE(kivStoredToken(*api), std::optional<QString>(QStringLiteral("new-token")));
        QVERIFY(api->account());
    }
};

// No window is needed, but the requests need an event loop, which the core application set up here
// provides.
QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"

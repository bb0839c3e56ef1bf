// Account-creation operations of the client against a real HTTPS server: the readiness
// policy, how the address is sent, and when the session is established.
#include "KIVTestClient.h"
#include "registration/KIVRegistrationRecords.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// The same constants register a reply and count the requests, so the two cannot drift apart.
const QString capabilities = QStringLiteral("/v1/auth/capabilities");
const QString requestPath = QStringLiteral("/v1/auth/otp/email/request");
const QString verifyPath = QStringLiteral("/v1/auth/otp/email/verify");
const QString registerPath = QStringLiteral("/v1/auth/register");
const QByteArray ready = R"({"email_verification":{"required":true,"configured":true}})";
const QByteArray challenge = R"({"challenge_id":"ch-1","expires_at":"2030-01-01T00:00:00Z"})";
// Must stay above session, which is built from it: constants in one source file are initialized in
// the order they are defined.
const QByteArray account = R"({"id":"u9","username":"new_user","email":"new@kiv.local","kiv_id":"new_user",
                               "display_name":"New","preferred_language":"en"})";
const QByteArray session = R"({"token":"fresh-token","expires_at":"2030-01-01T00:00:00Z","account":)" + account + "}";
const QString notReady = QStringLiteral(
    "Email verification is not available on the server yet. Your account was not created.");

// Text that is not a JSON object gives an empty object. Comparing objects ignores the order of
// keys, unlike the byte comparisons further down.
QJsonObject bodyOf(const KIVRecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The fields are filled by position: Kiv ID, email, password, display name, language, token. The
// spaces around the display name are there to show later that it is sent unchanged.
KIVRegisterBody registerBody(QString token)
{
    return {QStringLiteral("new_user"),     QStringLiteral("new@kiv.local"),
            QStringLiteral("Secret-pass1"), QStringLiteral(" New "),
            QStringLiteral("en"),           std::move(token)};
}
} // namespace

// Each test has its own server with prepared replies and its own client, so the request counts
// start at zero and no session carries over.
class RegistrationOperationsTest : public QObject {
    Q_OBJECT
private slots:
    void readinessPolicy_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure"); // "" = ready
        // The one row that passes; switching off either flag, or leaving out the policy, gives the
        // same refusal.
        QTest::newRow("required and configured") << ready << QString();
        QTest::newRow("no policy key") << QByteArray("{}") << notReady;
        QTest::newRow("policy null") << QByteArray(R"({"email_verification":null})") << notReady;
        QTest::newRow("required, not configured")
            << QByteArray(R"({"email_verification":{"required":true,"configured":false}})") << notReady;
        QTest::newRow("configured, not required")
            << QByteArray(R"({"email_verification":{"required":false,"configured":true}})") << notReady;
        QTest::newRow("neither") << QByteArray(R"({"email_verification":{"required":false,"configured":false}})")
                                 << notReady;
    }
    void readinessPolicy()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        KIVTestServer server;
        server.on("GET", capabilities, {200, reply});
        auto api = kivTestClient(server);
        // A call that succeeds yields an empty text here, which is what the first row expects.
        QCOMPARE(kivAwaitFailure(api->requireRegistrationReady()), failure);
        // Exactly one request, so an unfavourable answer is not asked for again.
        QCOMPARE(server.count("GET", capabilities), 1);
    }

    void policyMissingAKeyIsADecodingFailure_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // A missing policy means "not ready", but a policy that lacks one of its flags is a
        // malformed reply and must surface as a decoding error.
        QTest::newRow("no configured") << QByteArray(R"({"email_verification":{"required":true}})");
        QTest::newRow("no required") << QByteArray(R"({"email_verification":{"configured":true}})");
        // The number 1 is not accepted for true; the flag has to be a JSON boolean.
        QTest::newRow("required not a flag")
            << QByteArray(R"({"email_verification":{"required":1,"configured":true}})");
    }
    void policyMissingAKeyIsADecodingFailure()
    {
        QFETCH(QByteArray, reply);
        KIVTestServer server;
        server.on("GET", capabilities, {200, reply});
        auto api = kivTestClient(server);
        QVERIFY_THROWS_EXCEPTION(KIVDecodingError, kivAwait(api->requireRegistrationReady()));
    }

    void refusedReadinessSendsNoCodeRequest()
    {
        KIVTestServer server;
        server.on("GET", capabilities, {200, "{}"});
        auto api = kivTestClient(server);
        // The readiness check comes first and its failure is passed on unchanged, so the address
        // does not leave the client.
        QCOMPARE(kivAwaitFailure(api->requestEmailCode(QStringLiteral("a@kiv.local"))), notReady);
        QCOMPARE(server.count("POST", requestPath), 0);
    }

    void addressIsTrimmedAndLowerCasedWhenRequestingAndVerifying()
    {
        KIVTestServer server;
        server.on("GET", capabilities, {200, ready});
        server.on("POST", requestPath, {200, challenge});
        server.on("POST", verifyPath, {200, R"({"verified":true,"verification_token":"vt"})"});
        auto api = kivTestClient(server);
        // Holds spaces, a tab, a line break and capitals outside ASCII. Lower-casing only A to Z
        // would leave the two umlauts as they are and fail the comparison.
        const QString typed = QStringLiteral("  \tÄnna.Ölz@Kiv.LOCAL\n");
        const QString sent = QStringLiteral("änna.ölz@kiv.local");

        const KIVEmailChallenge received = kivAwait(api->requestEmailCode(typed));
        QCOMPARE(received.challenge_id, QStringLiteral("ch-1"));
        QCOMPARE(received.expires_at, QStringLiteral("2030-01-01T00:00:00Z"));
        const auto requested = server.requests("POST", requestPath);
        QCOMPARE(int(requested.size()), 1);
        QCOMPARE(bodyOf(requested[0]), QJsonObject({{"email", sent}}));

        // The code goes exactly as typed.
        const KIVEmailVerification verification = kivAwait(
            api->verifyEmailCode(received, typed, QStringLiteral(" 12345")));
        QVERIFY(verification.verified);
        QCOMPARE(verification.verification_token, QStringLiteral("vt"));
        const auto verified = server.requests("POST", verifyPath);
        QCOMPARE(int(verified.size()), 1);
        // Compared as bytes, so the order of the keys counts too. The code keeps its leading
        // space, while the address is cleaned again from the typed text.
        QCOMPARE(verified[0].body,
                 QStringLiteral(R"({"challenge_id":"ch-1","email":"%1","code":" 12345"})").arg(sent).toUtf8());
        // Verification runs no readiness check of its own.
        QCOMPARE(server.count("GET", capabilities), 1);
    }

    void registerWithoutTokenSendsNothing()
    {
        KIVTestServer server;
        server.on("GET", capabilities, {200, ready});
        // A working reply is registered, so the missing request is the client's decision and not
        // the result of an unknown path.
        server.on("POST", registerPath, {200, session});
        auto api = kivTestClient(server);
        QCOMPARE(kivAwaitFailure(api->registerAccount(registerBody(QString()))),
                 QStringLiteral("Verify your email first."));
        // Counts requests to all paths: the missing token is noticed even before the readiness
        // check.
        QCOMPARE(int(server.requests().size()), 0);
        QVERIFY(!kivStoredToken(*api));
    }

    void successfulRegisterSignsIn()
    {
        KIVTestServer server;
        server.on("GET", capabilities, {200, ready});
        server.on("POST", registerPath, {200, session});
        auto api = kivTestClient(server);
        // The account appears only once the token can already be read.
        std::optional<QString> tokenWhenAccountSet;
        // Tells a signal that never came apart from one that came while no token was stored; the
        // optional alone is empty in both cases.
        bool sawAccount = false;
        // Reads the token inside the signal handler. Looking only after the call has finished
        // would not show which of the two was set first.
        connect(api.get(), &KIVAPI::accountChanged, this, [&] {
            sawAccount = true;
            tokenWhenAccountSet = kivStoredToken(*api);
        });
        kivAwait(api->registerAccount(registerBody(QStringLiteral("vt"))));
        QVERIFY(sawAccount);
        QCOMPARE(tokenWhenAccountSet, std::optional<QString>(QStringLiteral("fresh-token")));
        QCOMPARE(kivStoredToken(*api), std::optional<QString>(QStringLiteral("fresh-token")));
        QCOMPARE(api->account()->username, QStringLiteral("new_user"));

        const auto sent = server.requests("POST", registerPath);
        QCOMPARE(int(sent.size()), 1);
        // The display name arrives with its spaces. The comparison covers the whole body, so an
        // added, dropped or reordered field fails here.
        QCOMPARE(sent[0].body,
                 QByteArray(R"({"username":"new_user","email":"new@kiv.local","password":"Secret-pass1",)"
                            R"("display_name":" New ","preferred_language":"en","verification_token":"vt"})"));
        // Readiness is checked before the account is created.
        const auto all = server.requests();
        // The first request of the whole exchange, whatever its path.
        QCOMPARE(all.front().target, capabilities);
    }

    void failedRegisterLeavesTheSessionAlone_data()
    {
        QTest::addColumn<QByteArray>("capabilitiesReply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        // How many account requests may reach the server: 0 where the client must stop at the
        // readiness check, 1 where the server's answer is what fails.
        QTest::addColumn<int>("registerRequests");
        QTest::newRow("taken") << ready << 409 << QByteArray(R"({"error":"conflict"})")
                               << QStringLiteral("This Kiv ID or email is already in use.") << 1;
        // The account request would succeed with this reply, so only the client's own check can
        // keep the session from being replaced.
        QTest::newRow("server lost its email setup") << QByteArray("{}") << 200 << session << notReady << 0;
        // The status is 200 and a token is present, yet the reply is incomplete. The token "t"
        // must not be stored before the whole reply has been read.
        QTest::newRow("session without account")
            << ready << 200 << QByteArray(R"({"token":"t","expires_at":"x"})")
            << QStringLiteral("The server's reply could not be read: \"account\" is missing.") << 1;
    }
    void failedRegisterLeavesTheSessionAlone()
    {
        QFETCH(QByteArray, capabilitiesReply);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        QFETCH(int, registerRequests);
        KIVTestServer server;
        server.on("GET", capabilities, {200, capabilitiesReply});
        server.on("POST", registerPath, {status, reply});
        // The client starts with a stored token, so a register call that cleared or replaced it
        // too early would be noticed.
        auto api = kivTestClient(server, QStringLiteral("earlier"));
        QCOMPARE(kivAwaitFailure(api->registerAccount(registerBody(QStringLiteral("vt")))), failure);
        QCOMPARE(server.count("POST", registerPath), registerRequests);
        QCOMPARE(kivStoredToken(*api), std::optional<QString>(QStringLiteral("earlier")));
        // The earlier token alone sets no account, and a failed registration must not set one
        // either.
        QVERIFY(!api->account());
    }
};

QTEST_GUILESS_MAIN(RegistrationOperationsTest)
#include "tst_operations.moc"

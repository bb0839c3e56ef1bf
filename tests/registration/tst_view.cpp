// The registration screen's model against a real HTTPS server: the two stages, the local
// expiry check, failure texts, retries of account creation, the resend countdown, and a
// screen that goes away while a request is in flight.
#include "KIVTestClient.h"
#include "registration/KIVPreferredLanguage.h"
#include "registration/KIVRegistrationViewModel.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString capabilities = QStringLiteral("/v1/auth/capabilities");
const QString requestPath = QStringLiteral("/v1/auth/otp/email/request");
const QString verifyPath = QStringLiteral("/v1/auth/otp/email/verify");
const QString registerPath = QStringLiteral("/v1/auth/register");
const QByteArray ready = R"({"email_verification":{"required":true,"configured":true}})";
const QByteArray verified = R"({"verified":true,"verification_token":"vt-1"})";
// The blanks around the display name match the name that Screen types; the register request is
// expected to carry them unchanged.
const QByteArray account = R"({"id":"u9","username":"anna_k","email":"anna@kiv.local","kiv_id":"anna_k",
                               "display_name":" Anna ","preferred_language":"en"})";
const QByteArray session = R"({"token":"fresh-token","expires_at":"2030-01-01T00:00:00Z","account":)" + account + "}";
// Stands alone when the local check refuses a code; when the server reports otp_expired, the
// suffix follows it.
const QString expired = QStringLiteral("This code has expired. Request a new code.");
// Begins with a blank because it is appended to a finished sentence. Failures of createAccount
// carry it, failures of sendCode do not.
const QString suffix = QStringLiteral(" You can request a new code.");
const QString notReady = QStringLiteral(
    "Email verification is not available on the server yet. Your account was not created.");

// The default expiry lies decades after the clock in Screen, so a test that is not about expiry
// passes the local check. Both placeholders are filled in one call, so a percent sign in the id is
// not expanded again.
QByteArray challenge(const QString& id, const QString& expiresAt = QStringLiteral("2099-01-01T00:00:00Z"))
{
    return QStringLiteral(R"({"challenge_id":"%1","expires_at":"%2"})").arg(id, expiresAt).toUtf8();
}

// A body that is not a JSON object gives an empty object, so the comparison in the test fails
// without a separate parse check.
QJsonObject bodyOf(const KIVRecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A screen with valid details typed, a client of a server that is ready for registration,
// and a clock the test moves by hand.
struct Screen {
    // Members are destroyed in reverse order, so the server outlives the client that talks to it.
    KIVTestServer server;
    std::unique_ptr<KIVAPI> api;
    // A QPointer, because one test deletes the view in the middle of a request; it then reads as
    // null.
    QPointer<KIVRegistrationViewModel> view;
    // Stands still until a test changes it, which makes expiry and countdown results exact.
    QDateTime now = QDateTime(QDate(2029, 6, 1), QTime(12, 0), Qt::UTC);

    Screen()
    {
        // These are the replies of a run without failures. A test that needs another calls on()
        // again for the same path before the request is made.
        server.on("GET", capabilities, {200, ready});
        server.on("POST", requestPath, {200, challenge(QStringLiteral("ch-1"))});
        server.on("POST", verifyPath, {200, verified});
        server.on("POST", registerPath, {200, session});
        api = kivTestClient(server);
        view = new KIVRegistrationViewModel;
        view->setApi(api.get());
        // The lambda reads now at each call, so assigning to it moves the view's clock. It
        // captures this, so the Screen has to stay where it was built.
        view->setClock([this] { return now; });
        view->setName(QStringLiteral(" Anna "));
        view->setUsername(QStringLiteral("anna_k"));
        view->setEmail(QStringLiteral("Anna@Kiv.Local"));
        view->setPassword(QStringLiteral("Abcdefghij1!"));
        view->setConfirm(QStringLiteral("Abcdefghij1!"));
    }
    // Runs before the members are destroyed, so the view goes while its client still exists. If
    // the test has deleted the view already, the pointer is null and the delete does nothing.
    ~Screen() { delete view.data(); }

    // Sends the code and fills in the code stage, ready to create the account.
    void reachCodeStage()
    {
        // The code has to be set after this, because a successful send clears it.
        kivAwait(view->sendCode());
        QVERIFY(view->codeStage());
        view->setCode(QStringLiteral("123456"));
        view->setAccepted(true);
    }
};
} // namespace

// Each test builds its own Screen and drives the view model directly, without QML. sendCode
// obtains a challenge and opens the code stage; createAccount checks the expiry, verifies the code
// for a token and registers with that token. The token outlives a failed registration, so a retry
// skips verification, until a new code or changeDetails clears it. Tests await the returned tasks
// with kivAwait and then read the view's state, the requests the server recorded, or the client's
// account.
class RegistrationViewTest : public QObject {
    Q_OBJECT
private slots:
    void sendSuccessMovesToTheCodeStage()
    {
        Screen s;
        // A leftover code, to show that a successful send empties the field.
        s.view->setCode(QStringLiteral("99"));
        QSignalSpy working(s.view, &KIVRegistrationViewModel::workingChanged);
        kivAwait(s.view->sendCode());
        // One change when the work starts and one when it ends.
        QCOMPARE(working.count(), 2);
        QVERIFY(!s.view->working());
        QVERIFY(s.view->codeStage());
        QCOMPARE(s.view->challenge()->challenge_id, QStringLiteral("ch-1"));
        QCOMPARE(s.view->code(), QString());
        QCOMPARE(s.view->status(), QStringLiteral("A verification code was sent to Anna@Kiv.Local."));
        // The full delay, because the clock has not moved since the code was sent.
        QCOMPARE(s.view->resendSeconds(), 60);
        QCOMPARE(s.view->resendTitle(), QStringLiteral("Resend in 60s"));
        QVERIFY(!s.view->canResend());
        // The address is sent in lower case, while the status text above shows it as it was typed.
        QCOMPARE(bodyOf(s.server.requests("POST", requestPath).at(0)), QJsonObject({{"email", "anna@kiv.local"}}));
    }

    void sendFailureStaysInItsStage_data()
    {
        QTest::addColumn<QByteArray>("capabilitiesReply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // The request path would answer 200 here, so the failure comes from the capabilities reply
        // alone.
        QTest::newRow("server not ready") << QByteArray("{}") << 200 << notReady;
        QTest::newRow("429") << ready << 429 << QStringLiteral("Too many requests. Please wait before trying again.");
        QTest::newRow("500") << ready << 500
                             << QStringLiteral(
                                    "This service is temporarily unavailable. Your unsent content is kept here.");
    }
    void sendFailureStaysInItsStage()
    {
        QFETCH(QByteArray, capabilitiesReply);
        QFETCH(int, status);
        QFETCH(QString, text);
        Screen s;
        // Replaces the good replies set up by Screen, before anything is sent.
        s.server.on("GET", capabilities, {200, capabilitiesReply});
        s.server.on("POST", requestPath, {status, "{}"});
        kivAwait(s.view->sendCode());
        QCOMPARE(s.view->status(), text);
        QVERIFY(!s.view->codeStage());
        QVERIFY(!s.view->working());
        QCOMPARE(s.view->email(), QStringLiteral("Anna@Kiv.Local"));
    }

    void failedResendKeepsTheCurrentCode()
    {
        Screen s;
        s.reachCodeStage();
        s.server.on("POST", requestPath, {429, "{}"});
        // The 60 seconds of the resend delay have passed, so the refusal below is the server's and
        // not the countdown's.
        s.now = s.now.addSecs(60);
        kivAwait(s.view->sendCode());
        QCOMPARE(s.view->status(), QStringLiteral("Too many requests. Please wait before trying again."));
        QVERIFY(s.view->codeStage());
        // The earlier challenge and the typed code both survive, so the person can still finish
        // with the first code.
        QCOMPARE(s.view->challenge()->challenge_id, QStringLiteral("ch-1"));
        QCOMPARE(s.view->code(), QStringLiteral("123456"));
    }

    void secondPressWhileWorkingDoesNothing()
    {
        Screen s;
        // The slow reply keeps the first request running while the second press is made.
        s.server.on("POST", requestPath, {200, challenge(QStringLiteral("ch-1")), "application/json", 300});
        auto first = s.view->sendCode();
        // True without any waiting: sendCode sets the state before it returns its task.
        QVERIFY(s.view->working());
        QVERIFY(!s.view->canSendCode());
        // The second task ends by itself while the first is still waiting for its reply; the count
        // below shows that it sent nothing.
        kivAwait(s.view->sendCode());
        kivAwait(std::move(first));
        QCOMPARE(s.server.count("POST", requestPath), 1);
    }

    void createButtonNeedsSixDigitsAndAcceptance_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("six digits, accepted") << QStringLiteral("123456") << true << true;
        QTest::newRow("five digits") << QStringLiteral("12345") << true << false;
        QTest::newRow("seven digits") << QStringLiteral("1234567") << true << false;
        QTest::newRow("a letter among six") << QStringLiteral("12a456") << true << false;
        // Unicode counts these six characters as decimal digits, so a general digit test would let
        // them through. The code must consist of 0 to 9.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666") << true << false;
        QTest::newRow("terms not accepted") << QStringLiteral("123456") << false << false;
    }
    void createButtonNeedsSixDigitsAndAcceptance()
    {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        QFETCH(bool, enabled);
        // No client, details or challenge are set, which shows that the button's state depends
        // here on the code and the acceptance alone.
        KIVRegistrationViewModel view;
        view.setCode(code);
        view.setAccepted(accepted);
        QCOMPARE(view.canCreateAccount(), enabled);
    }

    // A code is usable only while its expiry lies strictly after the clock, and an expiry that
    // cannot be read counts as expired. The rows cover the boundary, then offsets from UTC, then
    // the spelling of the date and time.
    void codeExpiryIsCheckedLocally_data()
    {
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<bool>("refused");
        // The clock stands at 2029-06-01 12:00:00 UTC.
        QTest::newRow("in the past") << QStringLiteral("2029-06-01T11:59:59Z") << true;
        QTest::newRow("equal to now") << QStringLiteral("2029-06-01T12:00:00Z") << true;
        QTest::newRow("equal to now, with fraction") << QStringLiteral("2029-06-01T12:00:00.000Z") << true;
        QTest::newRow("not ISO 8601") << QStringLiteral("in ten minutes") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("one second ahead") << QStringLiteral("2029-06-01T12:00:01Z") << false;
        // Fractions count: cut to whole seconds, this would equal the clock and be refused.
        QTest::newRow("half a second ahead") << QStringLiteral("2029-06-01T12:00:00.500Z") << false;
        // 14:00:01 at two hours ahead of UTC is 12:00:01 UTC, one second after the clock. Read
        // without its offset it would still look ahead; the next row, 11:59:59 UTC, is the one
        // that catches that mistake.
        QTest::newRow("ahead, other offset") << QStringLiteral("2029-06-01T14:00:01+02:00") << false;
        QTest::newRow("behind, other offset") << QStringLiteral("2029-06-01T13:59:59+02:00") << true;
        // 06:30:01 plus 5 hours 30 minutes is 12:00:01 UTC. Ignoring the offset would make it look
        // long past.
        QTest::newRow("ahead, negative offset") << QStringLiteral("2029-06-01T06:30:01-05:30") << false;
        QTest::newRow("behind, negative offset") << QStringLiteral("2029-06-01T06:29:59-05:30") << true;
        // More digits than the milliseconds QDateTime keeps must not make the text unreadable.
        QTest::newRow("ahead, nine fraction digits") << QStringLiteral("2029-06-01T12:00:00.123456789Z") << false;
        QTest::newRow("ahead, lower-case t and z") << QStringLiteral("2029-06-01t12:00:01z") << false;
        // Only the internet date-time form counts; these lie far ahead but are refused all the same.
        QTest::newRow("date alone") << QStringLiteral("2099-01-01") << true;
        // Without a zone the text names no single moment, so it is refused instead of being read
        // as local or UTC time.
        QTest::newRow("no zone") << QStringLiteral("2099-01-01T00:00:00") << true;
        QTest::newRow("no zone, fraction") << QStringLiteral("2099-01-01T00:00:00.5") << true;
        QTest::newRow("space for T") << QStringLiteral("2099-01-01 00:00:00Z") << true;
        QTest::newRow("no seconds") << QStringLiteral("2099-01-01T00:00Z") << true;
        QTest::newRow("empty fraction") << QStringLiteral("2099-01-01T00:00:00.Z") << true;
        QTest::newRow("offset without colon") << QStringLiteral("2099-01-01T00:00:00+0200") << true;
        QTest::newRow("offset hours only") << QStringLiteral("2099-01-01T00:00:00+02") << true;
        // The text is matched as it stands, without trimming.
        QTest::newRow("surrounding blanks") << QStringLiteral(" 2099-01-01T00:00:00Z ") << true;
        QTest::newRow("basic format") << QStringLiteral("20990101T000000Z") << true;
        QTest::newRow("month 13") << QStringLiteral("2099-13-01T00:00:00Z") << true;
        // The shape is right but the day does not exist, so matching the pattern is not enough;
        // the date has to be real too.
        QTest::newRow("30 February") << QStringLiteral("2099-02-30T00:00:00Z") << true;
        // Some ISO 8601 readers take 24:00 as midnight of the next day; here the hour ends at 23.
        QTest::newRow("hour 24") << QStringLiteral("2099-01-01T24:00:00Z") << true;
        QTest::newRow("minute 60") << QStringLiteral("2099-01-01T00:60:00Z") << true;
        QTest::newRow("offset hour 24") << QStringLiteral("2099-01-01T00:00:00+24:00") << true;
        QTest::newRow("offset minute 60") << QStringLiteral("2099-01-01T00:00:00+02:60") << true;
        // The year 2099 in Arabic-Indic digits: as with the code itself, only 0 to 9 are accepted.
        QTest::newRow("other digits") << QStringLiteral("\u0662\u0660\u0669\u0669-01-01T00:00:00Z") << true;
    }
    void codeExpiryIsCheckedLocally()
    {
        QFETCH(QString, expiresAt);
        QFETCH(bool, refused);
        Screen s;
        s.server.on("POST", requestPath, {200, challenge(QStringLiteral("ch-1"), expiresAt)});
        // The code stage opens even with an expiry that is past or unreadable; the check is made
        // when the account is created.
        s.reachCodeStage();
        // Attached after the code was sent, so it counts changes made by createAccount alone.
        QSignalSpy working(s.view, &KIVRegistrationViewModel::workingChanged);
        kivAwait(s.view->createAccount());
        if (refused) {
            QCOMPARE(s.view->status(), expired);
            // The refusal comes before any work starts: the state never flickers and neither
            // verify nor register is called.
            QCOMPARE(working.count(), 0);
            QCOMPARE(s.server.count("POST", verifyPath), 0);
            QCOMPARE(s.server.count("POST", registerPath), 0);
        } else {
            QCOMPARE(s.server.count("POST", verifyPath), 1);
            QVERIFY(s.api->account());
        }
    }

    // keptToken tells how far the attempt got. It is empty when verification failed and holds vt-1
    // when only the registration was refused. Rows that fail at verification give a register
    // status of 200, so a register call made by mistake would succeed and be noticed.
    void createFailureTexts_data()
    {
        QTest::addColumn<int>("verifyStatus");
        QTest::addColumn<QByteArray>("verifyReply");
        QTest::addColumn<int>("registerStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keptToken");
        QTest::newRow("otp_invalid") << 400 << QByteArray(R"({"error":"otp_invalid"})") << 200
                                     << QStringLiteral("This code is not valid. Check the code and try again.") + suffix
                                     << QString();
        QTest::newRow("otp_expired") << 409 << QByteArray(R"({"error":"otp_expired"})") << 200 << expired + suffix
                                     << QString();
        // The reply carries a token although it says not verified; the token must be neither used
        // nor kept.
        QTest::newRow("not verified") << 200 << QByteArray(R"({"verified":false,"verification_token":"vt-1"})") << 200
                                      << QStringLiteral("Email verification was not confirmed.") + suffix << QString();
        // The opposite case: verified, but with an empty token, which counts as not confirmed.
        QTest::newRow("verified without token")
            << 200 << QByteArray(R"({"verified":true,"verification_token":""})") << 200
            << QStringLiteral("Email verification was not confirmed.") + suffix << QString();
        QTest::newRow("name or email taken")
            << 200 << verified << 409 << QStringLiteral("This Kiv ID or email is already in use.") + suffix
            << QStringLiteral("vt-1");
    }
    void createFailureTexts()
    {
        QFETCH(int, verifyStatus);
        QFETCH(QByteArray, verifyReply);
        QFETCH(int, registerStatus);
        QFETCH(QString, text);
        QFETCH(QString, keptToken);
        Screen s;
        s.server.on("POST", verifyPath, {verifyStatus, verifyReply});
        s.server.on("POST", registerPath, {registerStatus, registerStatus == 200 ? session : QByteArray("{}")});
        s.reachCodeStage();
        QSignalSpy registered(s.view, &KIVRegistrationViewModel::registered);
        kivAwait(s.view->createAccount());
        QCOMPARE(s.view->status(), text);
        QCOMPARE(s.view->verificationToken(), keptToken);
        QVERIFY(s.view->codeStage());
        QVERIFY(!s.view->working());
        // What was typed stays, so the person can correct the code or try again without starting
        // over.
        QCOMPARE(s.view->code(), QStringLiteral("123456"));
        QCOMPARE(s.view->username(), QStringLiteral("anna_k"));
        QCOMPARE(registered.count(), 0);
        QVERIFY(!s.api->account());
        // A failed attempt leaves no trace of a session, neither in the client nor in its token
        // store.
        QVERIFY(!kivStoredToken(*s.api));
    }

    // Qt's transport texts have no full stop of their own; the suffix still follows a sentence.
    void createFailureOfTheConnectionReadsAsSentences()
    {
        Screen s;
        s.reachCodeStage();
        // Stopped after the code stage is reached, so createAccount is the first call to meet a
        // closed port.
        s.server.stop();
        kivAwait(s.view->createAccount());
        QCOMPARE(s.view->status(), QStringLiteral("Connection refused.") + suffix);
    }

    void serverNotReadyOnCreate()
    {
        Screen s;
        s.reachCodeStage();
        // The server was ready when the code was sent and is not any more: createAccount asks for
        // the capabilities again and does not rely on the earlier answer.
        s.server.on("GET", capabilities, {200, R"({"email_verification":{"required":true,"configured":false}})"});
        kivAwait(s.view->createAccount());
        QCOMPARE(s.view->status(), notReady + suffix);
        QCOMPARE(s.server.count("POST", registerPath), 0);
    }

    void retryAfterFailedRegisterSendsOnlyRegister()
    {
        Screen s;
        // The first registration is refused and the second accepted, while verification would
        // succeed each time.
        s.server.onSequence("POST", registerPath, {{409, "{}"}, {200, session}});
        s.reachCodeStage();
        kivAwait(s.view->createAccount());
        // The state the retry depends on: verification is done and its token is kept.
        QCOMPARE(s.view->verificationToken(), QStringLiteral("vt-1"));

        QSignalSpy registered(s.view, &KIVRegistrationViewModel::registered);
        bool workingWhenRegistered = false;
        // The lambda runs during the emission itself, so it records whether the view was still
        // working at that moment.
        connect(s.view, &KIVRegistrationViewModel::registered, this,
                [&] { workingWhenRegistered = s.view->working(); });
        kivAwait(s.view->createAccount());
        QCOMPARE(registered.count(), 1);
        QVERIFY(workingWhenRegistered); // the parent reacts before the screen settles
        QVERIFY(!s.view->working());
        // Still one after two attempts, while register was called twice.
        QCOMPARE(s.server.count("POST", verifyPath), 1);
        QCOMPARE(s.server.count("POST", registerPath), 2);
        QCOMPARE(s.api->account()->username, QStringLiteral("anna_k"));
        QCOMPARE(kivStoredToken(*s.api), std::optional<QString>(QStringLiteral("fresh-token")));

        const auto verify = bodyOf(s.server.requests("POST", verifyPath).at(0));
        QCOMPARE(verify, QJsonObject({{"challenge_id", "ch-1"}, {"email", "anna@kiv.local"}, {"code", "123456"}}));
        // Index 1 is the retry. It has to carry the whole set of details again, together with the
        // token from the first attempt.
        const auto sent = bodyOf(s.server.requests("POST", registerPath).at(1));
        QCOMPARE(sent,
                 QJsonObject({{"username", "anna_k"},
                              {"email", "anna@kiv.local"},
                              {"password", "Abcdefghij1!"},
                              {"display_name", " Anna "},
                              {"preferred_language", kivPreferredLanguage()},
                              {"verification_token", "vt-1"}}));
    }

    void resendAndChangeDetailsClearTheKeptToken()
    {
        Screen s;
        s.server.on("POST", registerPath, {409, "{}"});
        s.reachCodeStage();
        kivAwait(s.view->createAccount());
        QCOMPARE(s.view->verificationToken(), QStringLiteral("vt-1"));

        // A resend replaces the code and forgets the verification.
        s.server.on("POST", requestPath, {200, challenge(QStringLiteral("ch-2"))});
        s.now = s.now.addSecs(60);
        // Recalculates the countdown from the moved clock at once, without waiting for the view's
        // own timer.
        s.view->refreshResend();
        QVERIFY(s.view->canResend());
        kivAwait(s.view->sendCode());
        QCOMPARE(s.view->challenge()->challenge_id, QStringLiteral("ch-2"));
        QCOMPARE(s.view->verificationToken(), QString());
        QCOMPARE(s.view->code(), QString());
        // The delay starts again from the moment of the second send.
        QCOMPARE(s.view->resendSeconds(), 60);

        // So does going back to the details, which keeps what was typed and the resend delay.
        s.view->setCode(QStringLiteral("123456"));
        s.view->setAccepted(true);
        // The token was cleared by the resend, so this attempt verifies again; that is the second
        // of the two verifications counted at the end.
        kivAwait(s.view->createAccount());
        QCOMPARE(s.view->verificationToken(), QStringLiteral("vt-1"));
        QSignalSpy stage(s.view, &KIVRegistrationViewModel::codeStageChanged);
        s.view->changeDetails();
        QCOMPARE(stage.count(), 1);
        QVERIFY(!s.view->codeStage());
        QCOMPARE(s.view->verificationToken(), QString());
        QCOMPARE(s.view->code(), QString());
        // The terms have to be accepted again after going back.
        QVERIFY(!s.view->accepted());
        QCOMPARE(s.view->status(), QString());
        QCOMPARE(s.view->username(), QStringLiteral("anna_k"));
        // Going back does not shorten the delay, so it is no way round the wait for a new code.
        QCOMPARE(s.view->resendSeconds(), 60);
        QCOMPARE(s.server.count("POST", verifyPath), 2);
    }

    void countdownTitles()
    {
        Screen s;
        // The clock does not move by itself, so this is also the moment at which the code is sent.
        const QDateTime sent = s.now;
        s.reachCodeStage();
        // Seconds left are rounded up. After 400 ms, 59600 ms remain and show as 60; after 1001
        // ms, 58999 show as 59; after 59001 ms, 999 show as 1. The title changes to a new code
        // only when nothing remains, at 60000.
        const std::vector<std::pair<qint64, QString>> steps = {
            {0, QStringLiteral("Resend in 60s")},       {400, QStringLiteral("Resend in 60s")},
            {1000, QStringLiteral("Resend in 59s")},    {1001, QStringLiteral("Resend in 59s")},
            {50000, QStringLiteral("Resend in 10s")},   {59001, QStringLiteral("Resend in 1s")},
            {60000, QStringLiteral("Send a new code")}, {95000, QStringLiteral("Send a new code")},
        };
        for (const auto& [elapsed, title] : steps) {
            s.now = sent.addMSecs(elapsed);
            s.view->refreshResend();
            QCOMPARE(s.view->resendTitle(), title);
            // The button follows the same limit as the title, so it is not enabled while a number
            // is still shown.
            QCOMPARE(s.view->canResend(), elapsed >= 60000);
        }
    }

    void countdownTicksOnItsOwn()
    {
        Screen s;
        s.reachCodeStage();
        s.now = s.now.addSecs(59);
        // refreshResend is not called here: the view's own timer has to notice the moved clock
        // within the time allowed.
        QTRY_COMPARE_WITH_TIMEOUT(s.view->resendTitle(), QStringLiteral("Resend in 1s"), 3000);
        s.now = s.now.addSecs(1);
        QTRY_COMPARE_WITH_TIMEOUT(s.view->resendTitle(), QStringLiteral("Send a new code"), 3000);
        QVERIFY(s.view->canResend());

        // While a request runs the resend button stays disabled.
        s.server.on("POST", requestPath, {200, challenge(QStringLiteral("ch-2")), "application/json", 200});
        auto resend = s.view->sendCode();
        // The delay is over at this point, so it is the running request that disables the button.
        QVERIFY(!s.view->canResend());
        kivAwait(std::move(resend));
    }

    // Each number is announced once, at the moment it becomes true: the clock runs for real here,
    // with 3.3 s left, so every change falls 0.3 s after a whole second of waiting.
    void countdownAnnouncesEachNumberOnceWhenItIsDue()
    {
        Screen s;
        s.reachCodeStage();
        // Calculated from the clock that stood still while the code was sent, so it is the exact
        // end of the delay.
        const QDateTime resendAfter = s.now.addSecs(KIVRegistrationViewModel::resendDelaySeconds);
        QElapsedTimer running;
        running.start();
        const QDateTime start = resendAfter.addMSecs(-3300);
        // Both values are copied into the lambda. The copied timer keeps the same starting point,
        // so the view's clock and the test's own measurements agree.
        s.view->setClock([start, running] { return start.addMSecs(running.elapsed()); });
        // 3300 ms remain, which round up to 4. The number is already right when setClock returns,
        // before the signal is watched.
        QCOMPARE(s.view->resendTitle(), QStringLiteral("Resend in 4s"));

        QStringList titles;
        qint64 latest = 0; // how long after its moment a number appeared, at worst
        connect(s.view, &KIVRegistrationViewModel::resendChanged, this, [&] {
            titles << s.view->resendTitle();
            const qint64 left = start.addMSecs(running.elapsed()).msecsTo(resendAfter);
            // A number n becomes true when n times 1000 ms remain. If 3 appears with 2950 ms left,
            // it is 3000 - 2950 = 50 ms late. The largest delay is kept.
            latest = std::max(latest, qint64(s.view->resendSeconds()) * 1000 - left);
        });
        QTRY_COMPARE_WITH_TIMEOUT(s.view->resendTitle(), QStringLiteral("Send a new code"), 8000);
        // Longer than one second, so a timer that went on ticking after the end would add another
        // title to the list.
        QTest::qWait(1200); // and nothing after the end
        QCOMPARE(titles,
                 QStringList({QStringLiteral("Resend in 3s"), QStringLiteral("Resend in 2s"),
                              QStringLiteral("Resend in 1s"), QStringLiteral("Send a new code")}));
        QVERIFY2(latest < 300, qPrintable(QStringLiteral("a number appeared %1 ms late").arg(latest)));
        QVERIFY(s.view->canResend());
    }

    // Each row slows down one of the requests, and the view is deleted while that one is running.
    // The second column chooses between createAccount and sendCode as the call that leads there.
    void screenDestroyedMidRequest_data()
    {
        QTest::addColumn<QString>("slowPath");
        QTest::addColumn<bool>("creating");
        QTest::newRow("sending the code") << requestPath << false;
        QTest::newRow("verifying") << verifyPath << true;
        QTest::newRow("creating the account") << registerPath << true;
    }
    void screenDestroyedMidRequest()
    {
        QFETCH(QString, slowPath);
        QFETCH(bool, creating);
        Screen s;
        // Creating needs a finished send first. The slow reply is set afterwards, so it does not
        // hold up this preparation.
        if (creating)
            s.reachCodeStage();
        // The slowed path still gives its usual good reply, so a task that went on after the
        // deletion would take the path of success.
        const QByteArray reply = slowPath == requestPath ? challenge(QStringLiteral("ch-1"))
            : slowPath == verifyPath                     ? verified
                                                         : session;
        s.server.on("POST", slowPath, {200, reply, "application/json", 300});
        auto task = creating ? s.view->createAccount() : s.view->sendCode();
        QVERIFY(s.view->working());
        // Waits until the server has received the slow request, so the view is deleted with the
        // reply outstanding and not before the request is sent.
        QTRY_COMPARE(s.server.count("POST", slowPath), 1);
        // The QPointer becomes null here, so the destructor of Screen does not delete the view a
        // second time.
        delete s.view.data();
        // The task has to come to an end even though the view it belongs to is gone; otherwise
        // this wait would not finish normally.
        kivAwait(std::move(task));
        // The request itself finishes: an account created meanwhile is signed in.
        if (slowPath == registerPath)
            QTRY_VERIFY(s.api->account().has_value());
    }
};

// No window is needed, but the network and the timers need an event loop, so this macro creates a
// core application without a GUI.
QTEST_GUILESS_MAIN(RegistrationViewTest)
#include "tst_view.moc"

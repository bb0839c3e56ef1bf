// The sign-in screen's view-model: the button's rule, the busy state and the texts sent.

#include "KIVTestClient.h"
#include "app/KIVSignInViewModel.h"
#include "kivconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Adjacent raw strings join into one JSON object. The "fresh" token is what successSignalsTheOwner
// later looks for in the client's store.
const QByteArray sessionJson = R"({"token":"fresh","account":{"id":"u1","username":"demo","email":"d@kiv.example",)"
                               R"("kiv_id":"KIV-0001","display_name":"Demo","preferred_language":"en"},)"
                               R"("expires_at":"2030-01-01T00:00:00Z"})";
}

// Drives the sign-in view-model against a scripted local HTTP server, with a real client between
// them. Each test builds its own server, client and view, so no state passes from one to the next.
// Fields are set first, then signIn() starts a request, and the tests poll the client's busy or
// account state because the reply arrives through the event loop.
class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void buttonRule_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("login only") << "demo"
                                    << "" << false;
        QTest::newRow("password only") << ""
                                       << "pw" << false;
        QTest::newRow("both") << "demo"
                              << "pw" << true;
        // Input is not trimmed before the emptiness check, so blanks alone enable the button.
        QTest::newRow("spaces count") << "   "
                                      << " " << true;
    }
    void buttonRule()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        KIVTestServer server;
        auto api = kivTestClient(server);
        // The view gets a raw pointer to the client. Locals are destroyed in reverse order, so the
        // view goes before the client and the client before the server.
        KIVSignInViewModel view(api.get());
        view.setLogin(login);
        view.setPassword(password);
        QCOMPARE(view.canSignIn(), enabled);
        // The fields stay editable in every row, even where the button is disabled; only a running
        // request locks them.
        QVERIFY(view.fieldsEnabled());
        QCOMPARE(view.signInTitle(), "Sign in");
    }

    void busyDisablesEverythingAndFailureKeepsFields()
    {
        KIVTestServer server;
        KIVScriptedReply rejected{401, R"({"error":"invalid_credentials"})"};
        // Holds the reply back for 400 ms, leaving time to check the busy state below before the
        // rejection lands.
        rejected.delayMs = 400;
        server.on("POST", "/v1/auth/sign-in", rejected);
        auto api = kivTestClient(server);
        KIVSignInViewModel view(api.get());
        QSignalSpy signedIn(&view, &KIVSignInViewModel::signedIn);
        view.setLogin(" Demo ");
        view.setPassword("secret");
        view.signIn();
        QTRY_VERIFY(api->busy());
        QCOMPARE(view.signInTitle(), "Signing in…");
        QVERIFY(!view.canSignIn());
        QVERIFY(!view.fieldsEnabled());
        QCOMPARE(view.errorMessage(), QString());
        view.signIn(); // refused while one is in flight
        QTRY_VERIFY(!api->busy());
        QCOMPARE(view.errorMessage(), "Sign-in failed or your session has ended. Please sign in again.");
        QCOMPARE(view.login(), " Demo ");
        QCOMPARE(view.password(), "secret");
        QVERIFY(view.canSignIn());
        QCOMPARE(signedIn.count(), 0);

        const auto sent = server.requests("POST", "/v1/auth/sign-in");
        // Two signIn() calls but one request: the second was dropped, not queued.
        QCOMPARE(sent.size(), size_t(1));
        const QJsonObject body = QJsonDocument::fromJson(sent.front().body).object();
        // The surrounding spaces reach the server as typed.
        QCOMPARE(body.value("identifier").toString(), " Demo ");
        QCOMPARE(body.value("password").toString(), "secret");
    }

    void successSignalsTheOwner()
    {
        KIVTestServer server;
        server.on("POST", "/v1/auth/sign-in", {200, sessionJson});
        auto api = kivTestClient(server);
        KIVSignInViewModel view(api.get());
        QSignalSpy signedIn(&view, &KIVSignInViewModel::signedIn);
        view.setLogin("demo");
        view.setPassword("pw");
        view.signIn();
        QTRY_COMPARE(signedIn.count(), 1);
        // A missing token becomes an empty string, so it fails the comparison instead of throwing.
        QCOMPARE(kivStoredToken(*api).value_or(QString()), QStringLiteral("fresh"));
    }

    void screenGoneMidSignInIsSafe()
    {
        KIVTestServer server;
        KIVScriptedReply slow{200, sessionJson};
        slow.delayMs = 300;
        server.on("POST", "/v1/auth/sign-in", slow);
        auto api = kivTestClient(server);
        auto view = std::make_unique<KIVSignInViewModel>(api.get());
        view->setLogin("demo");
        view->setPassword("pw");
        view->signIn();
        // Destroys the view while the reply is still 300 ms away, so the client has to finish
        // without it.
        view.reset();
        // The button's task still completes in the client.
        QTRY_VERIFY(api->hasAccount());
    }

    void recoveryLinkIsOnTheWebOrigin()
    {
        QCOMPARE(KIVSignInViewModel::recoveryURL(), QUrl(QStringLiteral(KIV_WEB_ORIGIN "/auth/recover")));
        // Would fail if the origin macro carried a path of its own, which the comparison above
        // would accept.
        QCOMPARE(KIVSignInViewModel::recoveryURL().path(), "/auth/recover");
    }
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"

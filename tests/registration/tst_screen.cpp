// The registration screen as a person sees it: real QML in a window, driven by clicks and
// typing against a real HTTPS server; screenshots of both stages and of a failure.
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "kivconfig.h"
#include "registration/KIVRegistrationViewModel.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString capabilities = QStringLiteral("/v1/auth/capabilities");
const QString requestPath = QStringLiteral("/v1/auth/otp/email/request");
const QString verifyPath = QStringLiteral("/v1/auth/otp/email/verify");
const QString registerPath = QStringLiteral("/v1/auth/register");
const QByteArray account = R"({"id":"u9","username":"anna_k","email":"anna@kiv.local","kiv_id":"anna_k",
                               "display_name":"Anna Kowalska","preferred_language":"en"})";
// Constants of one file are built from top to bottom, so account has to stay above this line,
// which splices it in.
const QByteArray session = R"({"token":"fresh-token","expires_at":"2099-01-01T00:00:00Z","account":)" + account + "}";
} // namespace

// Receives what the screen hands to the system browser.
class BrowserSpy : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival. The test compares the whole list, so a link opened twice or in the
    // wrong order fails as well.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it has to remain a slot
    // called "open" that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Both tests script a local server, build a client for it, show a QML view in a harness and then
// look items up by name. The helpers reach the window through h, which each test points at its own
// local harness and resets at the end, so a helper can be called only after h is set. Replies
// arrive through the event loop; checks that depend on one use the QTRY macros, which keep
// polling.
class RegistrationScreenTest : public QObject {
    Q_OBJECT

    KIVQmlHarness* h = nullptr;

    // Searches again on each call, so an item that appears later is found by a later call. Returns
    // null after a warning that names the item; callers that may run too early test for null
    // first.
    QQuickItem* item(const char* name)
    {
        QQuickItem* found = h->find(QString::fromLatin1(name));
        if (!found)
            qWarning("no item named %s", name);
        return found;
    }
    // Scrolls the form so that the item can be seen and clicked.
    void reveal(QQuickItem* target)
    {
        QQuickItem* form = item("registrationForm");
        auto* content = form->property("contentItem").value<QQuickItem*>();
        // Measured inside the scrolled content and not the window, so the result does not depend
        // on how far the form is already scrolled.
        const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
        // The lower limit of 0 matters for a form taller than its content: std::clamp is undefined
        // when its upper bound is below its lower one.
        const qreal maxY = std::max<qreal>(0, form->property("contentHeight").toReal() - form->height());
        // Leaves 120 above the target where the range allows it. With content 1000 high in a form
        // of 600, maxY is 400: a target at 700 asks for 580 and gets 400, one at 50 asks for -70
        // and gets 0.
        form->setProperty("contentY", std::clamp<qreal>(y - 120, 0, maxY));
        h->settle(50);
    }
    void clickOn(const char* name)
    {
        QQuickItem* target = item(name);
        QVERIFY(target);
        reveal(target);
        h->click(target);
    }
    // Reads the header's property, not the button itself; pushedFromSignIn checks the button's
    // real visibility.
    bool backVisible() const
    {
        return h->root()->property("header").value<QObject*>()->property("backVisible").toBool();
    }

private slots:
    void bothStagesAndAFailure()
    {
        KIVTestServer server;
        server.on("GET", capabilities, {200, R"({"email_verification":{"required":true,"configured":true}})"});
        server.on("POST", requestPath, {200, R"({"challenge_id":"ch-1","expires_at":"2099-01-01T00:00:00Z"})"});
        server.on("POST", verifyPath, {200, R"({"verified":true,"verification_token":"vt-1"})"});
        // The first attempt to register is refused and the second succeeds. The last value slows
        // the second reply down, which leaves time to see the waiting state.
        server.onSequence("POST", registerPath,
                          {{409, R"({"error":"taken"})"}, {200, session, "application/json", 400}});
        auto api = kivTestClient(server);
        BrowserSpy browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");

        KIVQmlHarness harness;
        h = &harness;
        // The module's files live under qrc:/KivOne; the harness's engine needs that import path.
        h->engine()->addImportPath(QStringLiteral("qrc:/"));
        QQuickItem* root = h->show(QStringLiteral("KIVRegistrationView"), {{"api", QVariant::fromValue(api.get())}});
        QVERIFY(root);
        // The string form of the signal is needed because root is known here only as a QQuickItem,
        // and the signal belongs to the QML type.
        QSignalSpy registered(root, SIGNAL(registered()));

        // Details stage.
        const QStringList texts = h->visibleTexts();
        for (const char* expected :
             {"Create Kiv ID", "One account for KivOne",
              "Email verification is required. SMS, passkey and QR sign-in are not available yet.", "Your details",
              "4–32 letters, digits or underscores. Start with a letter or underscore.",
              "12–128 bytes, with an uppercase letter, lowercase letter, number and symbol.", "Send email code"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!texts.contains(QStringLiteral("Verify and create account")));
        QVERIFY(!item("sendCodeButton")->isEnabled());

        h->type(item("nameField"), QStringLiteral("Anna Kowalska"));
        h->type(item("usernameField"), QStringLiteral("anna_k"));
        h->type(item("emailField"), QStringLiteral("Anna@Kiv.Local"));
        h->type(item("passwordField"), QStringLiteral("Abcdefghij1!"));
        // The confirmation is still empty, so a valid password alone must not enable the button.
        QVERIFY(!item("sendCodeButton")->isEnabled());
        h->type(item("confirmField"), QStringLiteral("Abcdefghij1!"));
        QVERIFY(item("sendCodeButton")->isEnabled());
        h->screenshot(QStringLiteral("registration-details"));

        // Code stage.
        clickOn("sendCodeButton");
        QTRY_VERIFY(item("codeField") && item("codeField")->isVisible());
        QTRY_VERIFY(h->findText(QStringLiteral("A verification code was sent to Anna@Kiv.Local.")));
        QVERIFY(h->findText(QStringLiteral("Verify Anna@Kiv.Local")));
        // The real clock runs here, so a second may pass between the reply and this check.
        QVERIFY(h->findText(QStringLiteral("Resend in 60s")) || h->findText(QStringLiteral("Resend in 59s")));
        QVERIFY(!item("resendButton")->isEnabled());
        QVERIFY(item("changeDetailsButton")->isEnabled());
        // The item is still found after the stage changes; its visibility is what tells the stages
        // apart.
        QVERIFY(!item("nameField")->isVisible());
        QVERIFY(!item("createButton")->isEnabled());
        h->type(item("codeField"), QStringLiteral("123456"));
        QVERIFY(!item("createButton")->isEnabled()); // terms not yet accepted
        clickOn("termsSwitch");
        QVERIFY(item("createButton")->isEnabled());
        h->screenshot(QStringLiteral("registration-code"));

        clickOn("termsLink");
        clickOn("privacyLink");
        QCOMPARE(browser.opened,
                 QList<QUrl>(
                     {QUrl(QStringLiteral(KIV_WEB_ORIGIN "/terms")), QUrl(QStringLiteral(KIV_WEB_ORIGIN "/privacy"))}));

        // A failure keeps the stage and what was typed.
        clickOn("createButton");
        QTRY_VERIFY(h->findText(QStringLiteral("This Kiv ID or email is already in use. You can request a new code.")));
        QVERIFY(item("codeField")->isVisible());
        reveal(item("statusLabel"));
        h->screenshot(QStringLiteral("registration-error"));
        QCOMPARE(registered.count(), 0);

        // The retry creates the account; the back button is hidden while it runs.
        QVERIFY(backVisible());
        clickOn("createButton");
        QTRY_VERIFY(h->findText(QStringLiteral("Please wait…")));
        QVERIFY(!backVisible());
        QTRY_COMPARE(registered.count(), 1);
        QVERIFY(api->account());
        // Two presses of the create button but one verification: the retry uses the token kept
        // from the first attempt.
        QCOMPARE(server.count("POST", verifyPath), 1);
        // Polled because the view model emits registered while it is still working; the button
        // returns a little later.
        QTRY_VERIFY(backVisible());

        // "Change account details" goes back with the details kept.
        clickOn("changeDetailsButton");
        QTRY_VERIFY(item("nameField")->isVisible());
        QCOMPARE(item("usernameField")->property("text").toString(), QStringLiteral("anna_k"));
        QVERIFY(!item("codeField")->isVisible());

        // The handler is set for the whole process and points at the local browser object, so it
        // has to go before that object does.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        h = nullptr;
    }

    // Pushed by the sign-in screen: the client arrives, the back button hides while a
    // request runs, and a finished registration is the sign-in screen's signed-in action.
    void pushedFromSignIn()
    {
        KIVTestServer server;
        server.on("GET", capabilities, {200, R"({"email_verification":{"required":true,"configured":true}})"});
        server.on("POST", requestPath,
                  {200, R"({"challenge_id":"ch-1","expires_at":"2099-01-01T00:00:00Z"})", "application/json", 400});
        auto api = kivTestClient(server);
        KIVQmlHarness harness;
        h = &harness;
        h->engine()->addImportPath(QStringLiteral("qrc:/"));
        QQuickItem* signIn = h->show(QStringLiteral("KIVSignInView"), {{"api", QVariant::fromValue(api.get())}});
        QVERIFY(signIn);
        QSignalSpy signedIn(signIn, SIGNAL(signedIn()));
        // openRegistration belongs to the QML type and is called by name; invokeMethod returns
        // false if there is no such method.
        QVERIFY(QMetaObject::invokeMethod(signIn, "openRegistration"));
        QTRY_VERIFY(item("registrationPage") && item("registrationPage")->isVisible());
        QQuickItem* page = item("registrationPage");
        QCOMPARE(page->property("api").value<KIVAPI*>(), api.get());
        QTRY_VERIFY(h->findText(QStringLiteral("Create Kiv ID")));

        auto* view = page->property("model").value<KIVRegistrationViewModel*>();
        QVERIFY(view);
        view->setName(QStringLiteral("Anna"));
        view->setUsername(QStringLiteral("anna_k"));
        view->setEmail(QStringLiteral("anna@kiv.local"));
        view->setPassword(QStringLiteral("Abcdefghij1!"));
        view->setConfirm(QStringLiteral("Abcdefghij1!"));
        // Searched for within the page, so a back button elsewhere in the window cannot be taken
        // for this one.
        QQuickItem* back = page->findChild<QQuickItem*>(QStringLiteral("navBack"));
        QVERIFY(back);
        QTRY_VERIFY(back->isVisible());
        view->startSendCode();
        QTRY_VERIFY(!back->isVisible());
        QTRY_VERIFY(view->codeStage());
        QTRY_VERIFY(back->isVisible());

        // Emitted by hand, with no account created: this checks just the link between the two
        // screens. The count is read without waiting, so the signal has to be passed on at once.
        emit view->registered();
        QCOMPARE(signedIn.count(), 1);
        h = nullptr;
    }
};

// The QML window needs a GUI application, which this macro creates. The moc file is included
// because the Q_OBJECT classes are defined in a source file.
QTEST_MAIN(RegistrationScreenTest)
#include "tst_screen.moc"

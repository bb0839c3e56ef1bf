// The whole journey against the real server: a new account through the emailed code,
// signed in at once, then signed out and signed in again with what was chosen.
#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "registration/KIVRegistrationViewModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

// The test runs two registration forms in turn over one KIVAPI client, so the effect of each form
// on the session is read back from api->account() and the token store. The steps build on each
// other: a code has to be requested before kivd can hand it over, and the second form is refused
// only because the first one created its account.
class RegistrationEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void registerThenSignOutAndSignInAgain()
    {
        KIVEndToEndServer kivd;
        KIV_START_KIVD(kivd);
        auto api = kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>());

        // Id128 prints the UUID without braces or dashes, so the first eight characters are all
        // lower-case hex digits, giving a username such as new_3f9a01bc.
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString username = QStringLiteral("new_") + suffix;
        const QString typedEmail = QStringLiteral("  New.User+%1@Example.COM ").arg(suffix);
        const QString address = typedEmail.trimmed().toLower();
        const QString password = QStringLiteral("Secret!pass12");

        KIVRegistrationViewModel view;
        // The view gets a raw pointer; api is declared first and therefore outlives it.
        view.setApi(api.get());
        view.setName(QStringLiteral("New User"));
        view.setUsername(username);
        view.setEmail(typedEmail);
        view.setPassword(password);
        view.setConfirm(password);

        kivAwait(view.sendCode());
        QVERIFY2(view.codeStage(), qPrintable(view.status()));
        const QString code = kivd.lastCode(address);
        QCOMPARE(code.size(), 6);

        // A wrong code first: the server refuses it and the screen offers to try again.
        const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        view.setCode(wrong);
        // Set once here, the acceptance also serves the second attempt below, which changes
        // nothing but the code.
        view.setAccepted(true);
        kivAwait(view.createAccount());
        QCOMPARE(view.status(),
                 QStringLiteral("This code is not valid. Check the code and try again. You can request a new code."));
        QVERIFY(!api->account());

        // Attached after the refused attempt, so the count of 1 belongs to the right code alone.
        QSignalSpy registered(&view, &KIVRegistrationViewModel::registered);
        view.setCode(code);
        kivAwait(view.createAccount());
        QVERIFY2(registered.count() == 1, qPrintable(view.status()));
        QVERIFY(api->account());
        QCOMPARE(api->account()->username, username);
        QCOMPARE(api->account()->email, address);
        QCOMPARE(api->account()->displayName, QStringLiteral("New User"));
        const auto token = kivStoredToken(*api);
        QVERIFY(token && !token->isEmpty());

        // The stored token is a working session.
        QVERIFY(kivAwait(api->restoreSession()));
        QCOMPARE(api->account()->username, username);

        kivAwait(api->signOut());
        QVERIFY(!api->account());
        QVERIFY(!kivStoredToken(*api));

        QVERIFY2(kivAwait(api->signIn(username, password)), qPrintable(api->errorMessage()));
        QCOMPARE(api->account()->username, username);
        QVERIFY(kivStoredToken(*api));

        // The same Kiv ID cannot be taken twice.
        kivAwait(api->signOut());
        KIVRegistrationViewModel again;
        again.setApi(api.get());
        again.setName(QStringLiteral("Someone Else"));
        again.setUsername(username);
        // A different email leaves the username as the only clash, and it surfaces at
        // createAccount(), after the code stage was reached.
        again.setEmail(QStringLiteral("other.%1@example.com").arg(suffix));
        again.setPassword(password);
        again.setConfirm(password);
        kivAwait(again.sendCode());
        QVERIFY2(again.codeStage(), qPrintable(again.status()));
        again.setCode(kivd.lastCode(again.email()));
        again.setAccepted(true);
        kivAwait(again.createAccount());
        QCOMPARE(again.status(), QStringLiteral("This Kiv ID or email is already in use. You can request a new code."));
        // The sign-out above had emptied the account, so this shows that the refused registration
        // signed nobody in.
        QVERIFY(!api->account());
    }
};

QTEST_GUILESS_MAIN(RegistrationEndToEndTest)
#include "tst_registration_e2e.moc"

// The whole shell against kivd: a fresh start lands on sign-in, the demo account signs in
// through the real screen and reaches the tabs with its account on "Me", sign-out returns to
// sign-in, and the next start restores nothing.

#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "app/KIVAppRootModel.h"

#include <QTest>

class TestSignInEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void signInWithTheDemoAccountReachesTheTabs()
    {
        KIVEndToEndServer kivd;
        KIV_START_KIVD(kivd);

        KIVAppRootModel root(kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>()));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));

        // A wrong password first: the error line shows the server's refusal and the fields stay.
        ui.type(ui.find("loginField"), kivDemoLogin);
        ui.type(ui.find("passwordField"), "not-the-password");
        ui.click(ui.find("signInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(ui.find("signInError")), 15000);
        QCOMPARE(ui.find("signInError")->property("text").toString(),
                 "Sign-in failed or your session has ended. Please sign in again.");
        QCOMPARE(ui.find("loginField")->property("text").toString(), "demo");

        QQuickItem* password = ui.find("passwordField");
        password->setProperty("text", QString());
        QMetaObject::invokeMethod(password, "textEdited");
        ui.type(password, kivDemoPassword);
        ui.click(ui.find("signInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(ui.find("tabBar")), 15000);
        QVERIFY(root.signedIn());
        QVERIFY(kivStoredToken(*root.api()).has_value());
        ui.screenshot("e2e-tabs");

        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        QTRY_VERIFY(kivShown(me));
        QCOMPARE(kivFindItem(me, "accountUsername")->property("text").toString(), "@demo");
        ui.screenshot("e2e-me");

        QMetaObject::invokeMethod(kivFindItem(me, "signOutButton"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(ui.find("signInPage")), 15000);
        QVERIFY(!kivStoredToken(*root.api()));
        QCOMPARE(ui.find("loginField")->property("text").toString(), QString());
    }
};

QTEST_MAIN(TestSignInEndToEnd)
#include "tst_signin_e2e.moc"

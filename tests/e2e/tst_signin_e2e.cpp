// The whole shell against kivd: a fresh start lands on sign-in, the demo account signs in
// through the real screen and reaches the tabs with its account on "Me", sign-out returns to
// sign-in, and the next start restores nothing.

#include "KivQmlHarness.h"
#include "KivTestClient.h"
#include "app/KIVAppRoot.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// kivd on a free loopback port with demo content and a temporary database.
class Kivd {
public:
    bool start(QString* failure)
    {
        const QString dir = m_dir.path();
        m_process.setProgram(QStringLiteral(KIVD_PATH));
        m_process.setArguments({"--listen", "127.0.0.1:0", "--db", dir + "/kivd.sqlite", "--cert",
                                KIV_TEST_SERVER_CERT, "--key", KIV_TEST_SERVER_KEY, "--outbox",
                                dir + "/outbox.jsonl", "--demo", "--hash-cost", "minimal"});
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            *failure = m_process.errorString();
            return false;
        }
        static const QRegularExpression address(QStringLiteral(R"(https://127\.0\.0\.1:(\d+))"));
        QByteArray output;
        while (!output.contains('\n') && m_process.waitForReadyRead(20000))
            output += m_process.readAllStandardOutput();
        const auto match = address.match(QString::fromUtf8(output));
        if (!match.hasMatch()) {
            *failure = QStringLiteral("kivd did not report its address: ") + QString::fromUtf8(output);
            return false;
        }
        m_url = QUrl(QStringLiteral("https://127.0.0.1:") + match.captured(1));
        return true;
    }
    ~Kivd()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QUrl url() const { return m_url; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QUrl m_url;
};

QQuickItem* findIn(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name))
            return found;
    }
    return nullptr;
}

bool shown(QQuickItem* item)
{
    for (QQuickItem* each = item; each; each = each->parentItem()) {
        if (!each->isVisible())
            return false;
    }
    return item != nullptr;
}

} // namespace

class TestSignInEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void signInWithTheDemoAccountReachesTheTabs()
    {
        if (!QFileInfo::exists(QStringLiteral(KIVD_PATH)))
            QSKIP("kivd is not built in this build directory");
        Kivd kivd;
        QString failure;
        QVERIFY2(kivd.start(&failure), qPrintable(failure));

        KIVAppRoot root(kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>()));
        KivQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(shown(ui.find("signInPage")));

        // A wrong password first: the error line shows the server's refusal and the fields stay.
        ui.type(ui.find("loginField"), "demo");
        ui.type(ui.find("passwordField"), "not-the-password");
        ui.click(ui.find("signInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(ui.find("signInError")), 15000);
        QCOMPARE(ui.find("signInError")->property("text").toString(),
                 "Sign-in failed or your session has ended. Please sign in again.");
        QCOMPARE(ui.find("loginField")->property("text").toString(), "demo");

        QQuickItem* password = ui.find("passwordField");
        password->setProperty("text", QString());
        QMetaObject::invokeMethod(password, "textEdited");
        ui.type(password, "KivDemo!2026");
        ui.click(ui.find("signInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(ui.find("tabBar")), 15000);
        QVERIFY(root.signedIn());
        QVERIFY(kivStoredToken(*root.api()).has_value());
        ui.screenshot("e2e-tabs");

        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        QTRY_VERIFY(shown(me));
        QCOMPARE(findIn(me, "accountUsername")->property("text").toString(), "@demo");
        ui.screenshot("e2e-me");

        QMetaObject::invokeMethod(findIn(me, "signOutButton"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(shown(ui.find("signInPage")), 15000);
        QVERIFY(!kivStoredToken(*root.api()));
        QCOMPARE(ui.find("loginField")->property("text").toString(), QString());
    }
};

QTEST_MAIN(TestSignInEndToEnd)
#include "tst_signin_e2e.moc"

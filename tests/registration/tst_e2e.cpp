// The whole journey against the real server: a new account through the emailed code,
// signed in at once, then signed out and signed in again with what was chosen.
#include "KivTestClient.h"
#include "registration/KIVRegistrationView.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// kivd on a free loopback port with a temporary database and outbox.
class Kivd {
public:
    // Starts the process and returns without waiting, so waitForOrigin() has to come before any
    // request. The database and outbox lie in the given directory, which must outlive this object.
    explicit Kivd(const QString& directory)
        : m_outbox(directory + QStringLiteral("/outbox.jsonl"))
    {
        m_process.setProgram(QStringLiteral(KIVD_PATH));
        m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                                directory + QStringLiteral("/kivd.sqlite"), QStringLiteral("--cert"),
                                QStringLiteral(KIV_TEST_SERVER_CERT), QStringLiteral("--key"),
                                QStringLiteral(KIV_TEST_SERVER_KEY), QStringLiteral("--outbox"), m_outbox,
                                QStringLiteral("--hash-cost"), QStringLiteral("minimal")});
        m_process.start();
    }
    // Asks kivd to stop and gives it five seconds before killing it, so a hanging server does not
    // hold up the test run.
    ~Kivd()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // The origin named by kivd's first output line, once it listens.
    QUrl waitForOrigin()
    {
        // Waits in short steps so that the process state is checked again each time: a kivd that
        // fails to start or exits early ends the loop without a line.
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
        if (port <= 0)
            return {};
        return QUrl(QStringLiteral("https://localhost:%1").arg(port));
    }

    // The most recent code emailed to `address`.
    QString lastCodeFor(const QString& address) const
    {
        // Opened anew on each call, so codes written since the last call are found.
        QFile file(m_outbox);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString code;
        // One JSON object per line, and the last match wins. The empty piece behind the final line
        // break parses to an empty object and matches no address. The comparison is exact, so pass
        // the address as the server writes it, trimmed and in lower case.
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject mail = QJsonDocument::fromJson(line).object();
            if (mail.value(QStringLiteral("to")).toString() == address)
                code = mail.value(QStringLiteral("code")).toString();
        }
        return code;
    }

private:
    QString m_outbox;
    QProcess m_process;
};

// A single long test, because each stage needs the account or session left by the one before it.
class RegistrationEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void registerThenSignOutAndSignInAgain()
    {
        if (!QFile::exists(QStringLiteral(KIVD_PATH)))
            QSKIP("kivd is not built in this build directory");
        // Declared before kivd, so it is destroyed after it: the server has ended before its
        // database and outbox are removed.
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        Kivd kivd(directory.path());
        const QUrl origin = kivd.waitForOrigin();
        QVERIFY2(origin.isValid(), "kivd did not start");
        auto api = kivTestClient(origin, std::make_unique<KIVMemoryTokenStore>());

        // The Id128 form is plain hexadecimal without braces or hyphens. Eight digits behind
        // "new_" make a 12-character Kiv ID that keeps the rule of lower-case letters, digits and
        // underscores.
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString username = QStringLiteral("new_") + suffix;
        const QString typedEmail = QStringLiteral("  New.User+%1@Example.COM ").arg(suffix);
        const QString address = typedEmail.trimmed().toLower();
        const QString password = QStringLiteral("Secret!pass12");

        KIVRegistrationView view;
        view.setApi(api.get());
        view.setName(QStringLiteral("New User"));
        view.setUsername(username);
        view.setEmail(typedEmail);
        view.setPassword(password);
        view.setConfirm(password);

        kivAwait(view.sendCode());
        QVERIFY2(view.codeStage(), qPrintable(view.status()));
        const QString code = kivd.lastCodeFor(address);
        // Also catches a mail that was never written, since the lookup then returns an empty
        // string.
        QCOMPARE(code.size(), 6);

        // A wrong code first: the server refuses it and the screen offers to try again.
        const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        view.setCode(wrong);
        // Stays set for the second attempt below, which changes only the code.
        view.setAccepted(true);
        kivAwait(view.createAccount());
        QCOMPARE(view.status(),
                 QStringLiteral("This code is not valid. Check the code and try again. You can request a new code."));
        QVERIFY(!api->account());

        // Attached after the refused attempt, so the count of 1 belongs to the second attempt
        // alone.
        QSignalSpy registered(&view, &KIVRegistrationView::registered);
        // No new code is requested in between: one wrong try must leave the emailed code usable.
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

        // Signs in with the chosen Kiv ID and password, which shows that the password sent at
        // registration is the one the server stored.
        QVERIFY2(kivAwait(api->signIn(username, password)), qPrintable(api->errorMessage()));
        QCOMPARE(api->account()->username, username);
        QVERIFY(kivStoredToken(*api));

        // The same Kiv ID cannot be taken twice.
        kivAwait(api->signOut());
        KIVRegistrationView again;
        again.setApi(api.get());
        again.setName(QStringLiteral("Someone Else"));
        again.setUsername(username);
        // A fresh address, so the refusal below can come only from the Kiv ID.
        again.setEmail(QStringLiteral("other.%1@example.com").arg(suffix));
        again.setPassword(password);
        again.setConfirm(password);
        kivAwait(again.sendCode());
        // Asking for a code succeeds even though the Kiv ID is taken; the conflict shows only when
        // the account is created.
        QVERIFY2(again.codeStage(), qPrintable(again.status()));
        // email() can be used for the lookup because this address was typed in lower case and
        // without spaces.
        again.setCode(kivd.lastCodeFor(again.email()));
        again.setAccepted(true);
        kivAwait(again.createAccount());
        QCOMPARE(again.status(),
                 QStringLiteral("This Kiv ID or email is already in use. You can request a new code."));
        QVERIFY(!api->account());
    }
};

QTEST_GUILESS_MAIN(RegistrationEndToEndTest)
#include "tst_e2e.moc"

// The token store contract, on the credential store this machine offers: the real Secret
// Service when the test runs inside a keyring session, the memory-only fallback otherwise
// (no session bus, or a bus without a Secret Service).
#include "KIVTestClient.h"
#include "client/KIVKeychainSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTest>
#include <qt6keychain/keychain.h>
#include <QCoroSignal>

namespace {
QString uniqueService()
{
    return QStringLiteral("app.kivone.tests.%1").arg(QCoreApplication::applicationPid());
}

// Set by the run that starts a Secret Service for the test; every other run expects none.
bool underKeyring()
{
    return qgetenv("KIV_TEST_CREDENTIAL_STORE") == "secret-service";
}

// A call to the Secret Service itself. Plain messages: QDBusInterface would introspect the service
// and keep the meta-object it builds for good.
QDBusMessage callSecretService(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Points the "default" alias, where QtKeychain writes, at a collection ("/" for none).
bool setDefaultCollection(const QDBusObjectPath& collection)
{
    const QDBusMessage reply = callSecretService(QStringLiteral("SetAlias"),
                                                 {QStringLiteral("default"), QVariant::fromValue(collection)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<> writeRaw(QString service, QByteArray bytes)
{
    auto job = new QKeychain::WritePasswordJob(service);
    job->setKey(QStringLiteral("kiv_session"));
    job->setBinaryData(bytes);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}
} // namespace

class TokenStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Every step is checked through the same store and through a new one, which has to ask
    // the credential service itself.
    void contract()
    {
        KIVKeychainSession store(uniqueService());
        const auto stored = [&]() -> std::optional<QString> {
            const auto own = kivAwait(store.read());
            KIVKeychainSession fresh(uniqueService());
            const auto other = kivAwait(fresh.read());
            return underKeyring() && own != other ? std::optional<QString>(QStringLiteral("<mismatch>")) : own;
        };
        kivAwait(store.clear());
        QVERIFY(!stored());
        kivAwait(store.write(QStringLiteral("a")));
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("a")));
        kivAwait(store.write(QStringLiteral("b")));
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("b")));
        kivAwait(store.clear());
        QVERIFY(!stored()); // one item: a single clear leaves nothing behind
        kivAwait(store.clear());
        QVERIFY(!stored());
        kivAwait(store.write(QString()));
        QCOMPARE(stored(), std::optional<QString>(QString()));
        kivAwait(store.write(QStringLiteral("tøken ✓")));
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("tøken ✓")));
        kivAwait(store.clear());
        QCOMPARE(store.memoryOnly(), !underKeyring());
    }

    void aClearFollowedByAWriteEndsWithTheToken()
    {
        KIVKeychainSession store(uniqueService());
        auto clearing = store.clear();
        auto writing = store.write(QStringLiteral("kept"));
        kivAwait(std::move(clearing));
        kivAwait(std::move(writing));
        QCOMPARE(kivAwait(store.read()), std::optional<QString>(QStringLiteral("kept")));
        kivAwait(store.clear());
    }

    // One failed job is a failure of that operation only: the next one asks the service again.
    void aFailedWriteLeavesTheServiceInUse()
    {
        if (!underKeyring())
            QSKIP("needs the real credential store");
        KIVKeychainSession store(uniqueService());
        kivAwait(store.write(QStringLiteral("first")));

        // Without a default collection the service cannot create the item: QtKeychain reports
        // OtherError, as it does for a missing service.
        const QDBusReply<QDBusObjectPath> collection = callSecretService(QStringLiteral("ReadAlias"),
                                                                         {QStringLiteral("default")});
        QVERIFY(collection.isValid() && collection.value().path() != QLatin1String("/"));
        auto restore = qScopeGuard([&] { setDefaultCollection(collection.value()); });
        QVERIFY(setDefaultCollection(QDBusObjectPath("/")));
        kivAwait(store.write(QStringLiteral("lost")));
        KIVKeychainSession during(uniqueService());
        QCOMPARE(kivAwait(during.read()), std::optional<QString>(QStringLiteral("first")));
        restore.dismiss();
        QVERIFY(setDefaultCollection(collection.value()));

        kivAwait(store.write(QStringLiteral("second")));
        QVERIFY(!store.memoryOnly());
        KIVKeychainSession fresh(uniqueService());
        QCOMPARE(kivAwait(fresh.read()), std::optional<QString>(QStringLiteral("second")));
        kivAwait(store.clear());
        KIVKeychainSession afterClear(uniqueService());
        QVERIFY(!kivAwait(afterClear.read()));
    }

    // Reads asked while the first one waits for the service share its answer, and a clear asked
    // meanwhile wins for every one of them.
    void readsUnderWayShareTheFirstAnswer()
    {
        if (!underKeyring())
            QSKIP("needs the real credential store");
        {
            KIVKeychainSession writer(uniqueService());
            kivAwait(writer.write(QStringLiteral("shared")));
        }
        KIVKeychainSession store(uniqueService());
        auto first = store.read();
        auto joined = store.read();
        QCOMPARE(kivAwait(std::move(joined)), std::optional<QString>(QStringLiteral("shared")));
        QCOMPARE(kivAwait(std::move(first)), std::optional<QString>(QStringLiteral("shared")));

        KIVKeychainSession clearing(uniqueService());
        auto before = clearing.read();
        auto during = clearing.read();
        auto cleared = clearing.clear();
        QVERIFY(!kivAwait(std::move(during)));
        QVERIFY(!kivAwait(std::move(before)));
        kivAwait(std::move(cleared));
        KIVKeychainSession fresh(uniqueService());
        QVERIFY(!kivAwait(fresh.read()));
    }

    void invalidUtf8ReadsAsAbsent()
    {
        if (!underKeyring())
            QSKIP("needs the real credential store");
        KIVKeychainSession store(uniqueService());
        kivAwait(writeRaw(uniqueService(), QByteArray("\xff\xfe\x80", 3)));
        QVERIFY(!kivAwait(store.read()));
        kivAwait(store.clear());
    }

    void theTokenSurvivesANewStoreButNeverReachesAFile()
    {
        if (!underKeyring())
            QSKIP("needs the real credential store");
        const QString secret = QStringLiteral("needle-%1").arg(QCoreApplication::applicationPid());
        {
            KIVKeychainSession store(uniqueService());
            kivAwait(store.write(secret));
        }
        KIVKeychainSession later(uniqueService());
        QCOMPARE(kivAwait(later.read()), std::optional<QString>(secret));
        // gnome-keyring encrypts its files; our own folders hold nothing.
        for (const QString& root : {QDir::homePath(), QStringLiteral(KIV_BINARY_DIR)}) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.size() > 50'000'000 || !file.open(QIODevice::ReadOnly))
                    continue;
                QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
            }
        }
        kivAwait(later.clear());
    }
};

QTEST_GUILESS_MAIN(TokenStoreTest)
#include "tst_tokenstore.moc"

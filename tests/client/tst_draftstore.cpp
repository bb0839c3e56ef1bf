// The draft store against the real credential store (gnome-keyring in a private session bus):
// sealed on disk, restored by a store of a later start, never shown to another account, gone with
// file and key when forgotten; memory only without a credential store.
#include "KIVTestClient.h"
#include "client/KIVDraftStore.h"
#include "client/KIVKeychainSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString keyItem = QStringLiteral("kiv_drafts");
const QString secret = QStringLiteral("Meet me at the ✓ old mill at 7");

QString uniqueService()
{
    return QStringLiteral("app.kivone.tests.drafts.%1").arg(QCoreApplication::applicationPid());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every byte under `folder`, to look for text in the clear.
QByteArray everything(const QString& folder)
{
    QByteArray all;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        all += fileBytes(files.next());
    return all;
}

// The owner's, group's and others' permission bits (0700 reads ReadOwner|WriteOwner|ExeOwner).
QFileDevice::Permissions modeOf(const QString& path)
{
    constexpr QFileDevice::Permissions unixBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
        QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo(path).permissions() & unixBits;
}

} // namespace

class DraftStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_folder;

    // A store as one start of the app makes it: its own connection to the credential store.
    std::unique_ptr<KIVDraftStore> start()
    {
        return std::make_unique<KIVDraftStore>(m_folder,
                                               std::make_unique<KIVKeychainSession>(uniqueService(), keyItem));
    }
    static void openAndWait(KIVDraftStore& store, const QString& account)
    {
        kivAwait(store.open(account));
        QVERIFY(store.persistent());
    }

private slots:
    void init()
    {
        if (qgetenv("KIV_TEST_CREDENTIAL_STORE") != "secret-service")
            QSKIP("needs the real credential store");
        m_folder = m_home.filePath(QStringLiteral("data/KivOne"));
        QDir(m_folder).removeRecursively();
        KIVKeychainSession keys(uniqueService(), keyItem);
        kivAwait(keys.clear());
    }

    void sealedOnDiskAndRestoredAtTheNextStart()
    {
        {
            auto store = start();
            openAndWait(*store, QStringLiteral("u1"));
            store->setText(QStringLiteral("chat/c1"), secret);
            store->setText(QStringLiteral("feed/plus"), QStringLiteral("second draft"));
            // Written shortly after the change, without a flush.
            QTRY_VERIFY(QFile::exists(store->filePath()));
            QCOMPARE(modeOf(m_folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(modeOf(store->filePath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QByteArray disk = everything(m_home.path());
            for (const QString& clear : {secret, QStringLiteral("second draft"), QStringLiteral("old mill")}) {
                QVERIFY(!disk.contains(clear.toUtf8()));
                QVERIFY(!disk.contains(QByteArray(reinterpret_cast<const char*>(clear.utf16()), clear.size() * 2)));
            }
            // Every write seals with a fresh nonce: the same drafts never give the same bytes.
            const QByteArray first = fileBytes(store->filePath());
            store->setText(QStringLiteral("chat/c1"), QStringLiteral("x"));
            store->flush();
            store->setText(QStringLiteral("chat/c1"), secret);
            store->flush();
            QVERIFY(fileBytes(store->filePath()) != first);
            QCOMPARE(fileBytes(store->filePath()).size(), first.size());
        }
        auto later = start();
        QSignalSpy restored(later.get(), &KIVDraftStore::restored);
        openAndWait(*later, QStringLiteral("u1"));
        QCOMPARE(restored.count(), 1);
        QCOMPARE(later->text(QStringLiteral("chat/c1")), secret);
        QCOMPARE(later->text(QStringLiteral("feed/plus")), QStringLiteral("second draft"));
        // Emptied drafts are gone from the file as well.
        later->setText(QStringLiteral("chat/c1"), QString());
        later->setText(QStringLiteral("feed/plus"), QString());
        later->flush();
        QVERIFY(!QFile::exists(later->filePath()));
    }

    // What a screen typed while the file was being read is newer than the file.
    void typedDuringTheOpenWinsOverTheFile()
    {
        {
            auto store = start();
            openAndWait(*store, QStringLiteral("u1"));
            store->setText(QStringLiteral("feed/live"), QStringLiteral("old"));
            store->setText(QStringLiteral("chat/c1"), QStringLiteral("kept"));
        }
        auto later = start();
        auto opening = later->open(QStringLiteral("u1"));
        later->setText(QStringLiteral("feed/live"), QStringLiteral("new"));
        kivAwait(std::move(opening));
        QCOMPARE(later->text(QStringLiteral("feed/live")), QStringLiteral("new"));
        QCOMPARE(later->text(QStringLiteral("chat/c1")), QStringLiteral("kept"));
        later->flush();
        auto third = start();
        openAndWait(*third, QStringLiteral("u1"));
        QCOMPARE(third->text(QStringLiteral("feed/live")), QStringLiteral("new"));
    }

    void anotherAccountNeverSeesThem()
    {
        {
            auto store = start();
            openAndWait(*store, QStringLiteral("u1"));
            store->setText(QStringLiteral("chat/c1"), secret);
        }
        auto other = start();
        QSignalSpy restored(other.get(), &KIVDraftStore::restored);
        openAndWait(*other, QStringLiteral("u2"));
        QCOMPARE(restored.count(), 0);
        QVERIFY(other->keys(QString()).isEmpty());
        QVERIFY(!QFile::exists(other->filePath()));
        // Nor does the first account come back to them.
        other.reset();
        auto again = start();
        openAndWait(*again, QStringLiteral("u1"));
        QVERIFY(again->keys(QString()).isEmpty());
    }

    void forgottenWithFileAndKey()
    {
        auto store = start();
        openAndWait(*store, QStringLiteral("u1"));
        store->setText(QStringLiteral("chat/c1"), secret);
        store->flush();
        QVERIFY(QFile::exists(store->filePath()));
        kivAwait(store->forget());
        QVERIFY(!QFile::exists(store->filePath()));
        KIVKeychainSession keys(uniqueService(), keyItem);
        QVERIFY(!kivAwait(keys.read()));
        // Closed for changes until an account opens again.
        store->setText(QStringLiteral("chat/c1"), secret);
        store->flush();
        QVERIFY(!QFile::exists(store->filePath()));
        QVERIFY(store->text(QStringLiteral("chat/c1")).isEmpty());
    }

    // After close (the app quitting) the screens' teardown reaches neither memory nor file.
    void closedAtQuit()
    {
        {
            auto store = start();
            openAndWait(*store, QStringLiteral("u1"));
            store->setText(QStringLiteral("chat/c1"), secret);
            store->close();
            QVERIFY(QFile::exists(store->filePath()));
            store->removeAll(QStringLiteral("chat/"));
        }
        auto later = start();
        openAndWait(*later, QStringLiteral("u1"));
        QCOMPARE(later->text(QStringLiteral("chat/c1")), secret);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QByteArray>("content"); // what the file is replaced with
        QTest::addColumn<int>("flipFromEnd");    // a byte of the sealed text changed, counted from the end
        QTest::addColumn<bool>("dropKey");
        QTest::newRow("garbage") << true << QByteArray(200, 'x') << 0 << false;
        QTest::newRow("empty") << true << QByteArray("") << 0 << false;
        QTest::newRow("header only") << true << QByteArray("KIVDRAFTS1") << 0 << false;
        QTest::newRow("changed byte") << false << QByteArray() << 3 << false;
        QTest::newRow("key gone") << false << QByteArray() << 0 << true;
    }
    // A file that cannot be opened is dropped: nothing is restored and new drafts are kept again.
    void unreadableFiles()
    {
        QFETCH(bool, replace);
        QFETCH(QByteArray, content);
        QFETCH(int, flipFromEnd);
        QFETCH(bool, dropKey);
        QString path;
        {
            auto store = start();
            openAndWait(*store, QStringLiteral("u1"));
            store->setText(QStringLiteral("chat/c1"), secret);
            store->flush();
            path = store->filePath();
        }
        QByteArray bytes = replace ? content : fileBytes(path);
        if (flipFromEnd > 0)
            bytes[bytes.size() - flipFromEnd] = char(bytes[bytes.size() - flipFromEnd] ^ 0x40);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        if (dropKey) {
            KIVKeychainSession keys(uniqueService(), keyItem);
            kivAwait(keys.clear());
        }

        auto later = start();
        openAndWait(*later, QStringLiteral("u1"));
        QVERIFY(later->keys(QString()).isEmpty());
        later->setText(QStringLiteral("chat/c2"), QStringLiteral("fresh"));
        later->flush();
        later.reset();
        auto third = start();
        openAndWait(*third, QStringLiteral("u1"));
        QCOMPARE(third->keys(QString()), QStringList{QStringLiteral("chat/c2")});
    }

    // Without a credential store the drafts stay in memory: no file, no key.
    void memoryOnlyWithoutACredentialStore()
    {
        KIVDraftStore store(m_folder, std::make_unique<KIVMemoryTokenStore>());
        kivAwait(store.open(QStringLiteral("u1")));
        QVERIFY(!store.persistent());
        store.setText(QStringLiteral("chat/c1"), secret);
        store.flush();
        QCOMPARE(store.text(QStringLiteral("chat/c1")), secret);
        QVERIFY(!QFileInfo::exists(m_folder));
    }
};

QTEST_GUILESS_MAIN(DraftStoreTest)
#include "tst_draftstore.moc"

// The unread count on the launcher icon, as a dock reads it on this test's private session bus:
// sent when the number of conversations with unread messages changes, cleared as they are
// read, and off while desktop notifications are off.

#include "KIVTestClient.h"
#include "KIVUnreadFixtures.h"
#include "app/KIVAppRootModel.h"
#include "chat/KIVChatActivity.h"
#include "client/KIVEventStream.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// What a dock hears.
class Dock : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString path, app;
        qint64 count;
        bool visible;
    };
    QList<Update> heard;

    bool listen()
    {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"))
            .connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                     QStringLiteral("Update"), this, SLOT(update(QDBusMessage)));
    }

public slots:
    void update(const QDBusMessage& message)
    {
        const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().value(1));
        const QVariant count = properties.value(QStringLiteral("count"));
        heard << Update{message.path(), message.arguments().value(0).toString(),
                        count.metaType() == QMetaType::fromType<qint64>() ? count.toLongLong() : -1,
                        properties.value(QStringLiteral("count-visible")).toBool()};
    }
};

class TestLauncherCount : public QObject {
    Q_OBJECT

    Dock dock;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY2(dock.listen(), "the test runs in a private session bus");
    }

    void countsUnreadConversationsWhileNotificationsAreOn()
    {
        KIVTestServer server;
        server.on("GET", "/v1/communication/conversations", {.body = kivTwoConversations});
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("tok")));
        KIVChatActivity* activity = KIVChatActivity::of(root.api());
        auto arrive = [&](const char* conversation, int n) {
            emit root.api()->events()->eventArrived(QStringLiteral("message"), kivMessageEvent(conversation, n));
        };
        auto last = [&] { return dock.heard.back(); };

        arrive("c1", 1);
        QTRY_COMPARE(dock.heard.size(), 1);
        QCOMPARE(last().app, QStringLiteral("application://app.kivone.KivOne.desktop"));
        QCOMPARE(last().path, QStringLiteral("/app/kivone/KivOne"));
        QCOMPARE(last().count, 1);
        QVERIFY(last().visible);

        // A second message in the same conversation changes nothing; another conversation does.
        arrive("c1", 2);
        arrive("c2", 3);
        QTRY_COMPARE(dock.heard.size(), 2);
        QCOMPARE(last().count, 2);
        QVERIFY(last().visible);

        // Read one by one.
        activity->markRead(QStringLiteral("c1"));
        QTRY_COMPARE(dock.heard.size(), 3);
        QCOMPARE(last().count, 1);
        activity->setViewing(QStringLiteral("c2"));
        QTRY_COMPARE(dock.heard.size(), 4);
        QVERIFY(!last().visible);
        activity->setViewing(QString());

        // Notifications off: no count, even with something unread; on again: it is back.
        arrive("c1", 4);
        QTRY_COMPARE(dock.heard.size(), 5);
        QVERIFY(last().visible);
        root.notifier()->setEnabled(false);
        QTRY_COMPARE(dock.heard.size(), 6);
        QVERIFY(!last().visible);
        arrive("c2", 5);
        QTest::qWait(200);
        QCOMPARE(dock.heard.size(), 6);
        root.notifier()->setEnabled(true);
        QTRY_COMPARE(dock.heard.size(), 7);
        QCOMPARE(last().count, 2);
        QVERIFY(last().visible);
        root.notifier()->setEnabled(true);
    }
};

QTEST_MAIN(TestLauncherCount)
#include "tst_launcher_count.moc"

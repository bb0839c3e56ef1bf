// Desktop notifications of incoming messages, shown by a notification service that this test
// plays on its private session bus: sender and text as plain text, only while the app is not
// active, never for one's own messages, off when turned off, and a click asks for the
// conversation. A picture of the captured notification goes to <build>/screenshots/.

#include "KIVFakeNotifications.h"
#include "KIVTestClient.h"
#include "app/KIVDesktopNotifier.h"
#include "chat/KIVChatActivity.h"
#include "client/KIVEventStream.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

QByteArray messageEvent(const char* conversation, const char* sender, const std::string& body)
{
    const Json data{{"conversation_id", conversation},
                    {"message",
                     {{"id", "m-" + std::to_string(std::hash<std::string>()(body))},
                      {"sender_user_id", sender},
                      {"kind", "text"},
                      {"body", body},
                      {"created_at", "2026-12-16T10:00:00Z"}}},
                    {"sender_display_name", "Anna <b>B</b>"}};
    return QByteArray::fromStdString(data.dump());
}

// What the service was asked to show, drawn as a desktop would show it, for people to look at.
void picture(const KIVShownNotification& shown)
{
    QImage image(420, 110, QImage::Format_ARGB32);
    image.fill(QColor(0x2B, 0x30, 0x3B));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(16, 12, 388, 24), Qt::TextSingleLine, shown.summary);
    font.setBold(false);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(QRect(16, 40, 388, 40), Qt::TextWordWrap, shown.body);
    painter.setPen(QColor(0x9C, 0xA6, 0xB6));
    painter.drawText(QRect(16, 84, 388, 20), Qt::TextSingleLine, shown.app + QStringLiteral(" · ") + shown.icon);
    painter.end();
    QDir().mkpath(QStringLiteral(KIV_BINARY_DIR "/screenshots"));
    image.save(QStringLiteral(KIV_BINARY_DIR "/screenshots/notification.png"));
}

// A notifier watching a client's stream, with the app inactive unless a test says otherwise.
struct Watched {
    KIVTestServer server;
    std::unique_ptr<KIVAPI> api = kivTestClient(server, QStringLiteral("tok"));
    KIVDesktopNotifier notifier;
    bool active = false;

    Watched()
    {
        notifier.setAppActiveForTests([this] { return active; });
        notifier.watch(api.get());
    }
    void arrive(const QString& body)
    {
        emit api->events()->eventArrived(QStringLiteral("message"), messageEvent("c1", "u2", body.toStdString()));
    }
};

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT

    KIVFakeNotifications service;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY2(service.publish(), "the test runs in a private session bus");
    }

    void anIncomingMessageIsShownAsPlainText_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("service without markup") << false << QStringLiteral("Tag <b>bold</b> & <img src=x>");
        QTest::newRow("service reading markup")
            << true << QStringLiteral("Tag &lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;");
    }
    void anIncomingMessageIsShownAsPlainText()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        service.markup = markup;
        service.shown.clear();
        Watched watched;
        watched.arrive("Tag <b>bold</b> & <img src=x>");
        QTRY_COMPARE(service.shown.size(), 1);
        const KIVShownNotification shown = service.shown.front();
        QCOMPARE(shown.app, QStringLiteral("KivOne"));
        QCOMPARE(shown.summary, QStringLiteral("Anna <b>B</b>")); // summaries are never read as markup
        QCOMPARE(shown.body, body);
        QCOMPARE(shown.actions.value(0), QStringLiteral("default"));
        QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("app.kivone.KivOne"));
        if (!markup)
            picture(shown);

        // A click asks for that conversation.
        QSignalSpy open(&watched.notifier, &KIVDesktopNotifier::openConversation);
        service.click(1);
        QTRY_COMPARE(open.count(), 1);
        QCOMPARE(open.front().front().toString(), QStringLiteral("c1"));
    }

    void onlyWhenItHelps()
    {
        service.markup = false;
        service.shown.clear();
        Watched watched;
        watched.active = true;
        watched.arrive("while looking");
        watched.active = false;
        watched.notifier.setEnabled(false);
        watched.arrive("turned off");
        QCOMPARE(KIVDesktopNotifier().enabled(), false); // remembered
        watched.notifier.setEnabled(true);
        watched.arrive("shown");
        QTRY_COMPARE(service.shown.size(), 1);
        QTest::qWait(200);
        QCOMPARE(service.shown.size(), 1);
        QCOMPARE(service.shown.front().body, QStringLiteral("shown"));
    }

    // A long message is cut between two user-perceived characters, never inside one.
    void aLongBodyIsCutBetweenCharacters_data()
    {
        QTest::addColumn<QString>("across"); // what stands across the cut
        QTest::newRow("emoji with skin tone") << QStringLiteral("\U0001F44D\U0001F3FD");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301");
        QTest::newRow("flag") << QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("family") << QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    }
    void aLongBodyIsCutBetweenCharacters()
    {
        QFETCH(QString, across);
        service.markup = false;
        service.shown.clear();
        Watched watched;
        const QString head(KIVDesktopNotifier::longestBody - 1, QLatin1Char('a'));
        watched.arrive(head + across + QStringLiteral(" and more"));
        QTRY_COMPARE(service.shown.size(), 1);
        QCOMPARE(service.shown.front().body, head + QChar(0x2026));
        // A body that fits is left whole.
        const QString fitting = QString(KIVDesktopNotifier::longestBody - across.size(), QLatin1Char('b')) + across;
        watched.arrive(fitting);
        QTRY_COMPARE(service.shown.size(), 2);
        QCOMPARE(service.shown.back().body, fitting);
    }

    // Another notification service takes over the name: whether it reads markup is asked anew.
    void aReplacedServiceIsAskedAgain()
    {
        service.markup = false;
        service.shown.clear();
        Watched watched;
        watched.arrive(QStringLiteral("<b>one</b>"));
        QTRY_COMPARE(service.shown.size(), 1);
        QCOMPARE(service.shown.front().body, QStringLiteral("<b>one</b>"));

        KIVFakeNotifications replacement;
        replacement.markup = true;
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                              QStringLiteral("replacement"));
        QVERIFY(other.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &replacement,
                                     QDBusConnection::ExportAllSlots));
        QVERIFY(KIVFakeNotifications::bus().unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(other.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QTest::qWait(200); // the bus tells the app of the new owner
        watched.arrive(QStringLiteral("<b>two</b>"));
        QTRY_COMPARE(replacement.shown.size(), 1);
        QCOMPARE(replacement.shown.front().body, QStringLiteral("&lt;b&gt;two&lt;/b&gt;"));

        QVERIFY(other.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        other.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("replacement"));
        QVERIFY(KIVFakeNotifications::bus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    void noServiceNoNotification()
    {
        KIVFakeNotifications::bus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        service.shown.clear();
        Watched watched;
        watched.arrive("nobody listens");
        QTest::qWait(300);
        QCOMPARE(service.shown.size(), 0);
        QVERIFY(KIVFakeNotifications::bus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"

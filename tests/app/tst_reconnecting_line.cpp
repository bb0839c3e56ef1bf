// The quiet "Reconnecting…" line of the signed-in tabs, in the real window: a server whose event
// stream opens and hangs up at once again and again is a lost connection, said so after a
// while; once events flow again the line goes.

#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"
#include "client/KIVEventStream.h"

#include <QTest>

class TestReconnectingLine : public QObject {
    Q_OBJECT

private slots:
    void saidWhileTheStreamKeepsHangingUp()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVScriptedReply hangUp;
        hangUp.contentType = "text/event-stream";
        hangUp.body = "";
        server.on("GET", "/v1/events", hangUp);
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVEventStream::Timing timing;
        timing.firstRetryMs = 100;
        timing.reconnectingAfterMs = 1000;
        root.api()->events()->setTimingForTests(timing);
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(ui.find("tabBar")), 10000);
        QTRY_VERIFY(server.count("GET", "/v1/events") >= 2);

        QQuickItem* line = ui.find("reconnectingLine");
        QVERIFY(line);
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(line), 5000);
        QCOMPARE(line->property("text").toString(), QStringLiteral("Reconnecting…"));
        ui.settle(300);
        ui.screenshot(QStringLiteral("live-reconnecting"));

        // The stream works again: the line goes with the first event.
        KIVScriptedReply stream;
        stream.stream = true;
        stream.contentType = "text/event-stream";
        server.on("GET", "/v1/events", stream);
        QTRY_VERIFY_WITH_TIMEOUT(server.openStreams("/v1/events") == 1, 10000);
        QVERIFY(kivShown(line));
        server.push("/v1/events", ": hello\n\nevent: nothing\ndata: {}\n\n");
        QTRY_VERIFY(!kivShown(line));
    }
};

QTEST_MAIN(TestReconnectingLine)
#include "tst_reconnecting_line.moc"

// The live event stream: reading the event-stream format in pieces of any size, and the
// connection that keeps itself open (resuming where it left off), against a real TLS server.

#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "client/KIVEventStream.h"
#include "client/KIVServerSentEvents.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Events = QList<QStringList>; // id, type, data

Events parse(const QByteArray& stream, int pieceSize)
{
    Events events;
    KIVServerSentEvents parser([&](const KIVServerSentEvent& e) { events << QStringList{e.id, e.type, e.data}; });
    for (qsizetype at = 0; at < stream.size(); at += pieceSize)
        parser.feed(stream.mid(at, pieceSize));
    return events;
}

KIVScriptedReply eventStream()
{
    KIVScriptedReply reply;
    reply.stream = true;
    reply.contentType = "text/event-stream";
    return reply;
}

KIVEventStream::Timing quick()
{
    KIVEventStream::Timing timing;
    timing.firstRetryMs = 20;
    timing.maxRetryMs = 200;
    timing.silenceMs = 1500;
    timing.reconnectingAfterMs = 400;
    return timing;
}

} // namespace

// A literal with a NUL inside, whole.
template <std::size_t N> QByteArray withNul(const char (&raw)[N])
{
    return QByteArray(raw, qsizetype(N - 1));
}

class TestEventStream : public QObject {
    Q_OBJECT

private slots:
    void format_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Events>("expected");
        QTest::newRow("one event") << QByteArray("id: 1\nevent: message\ndata: {\"a\":1}\n\n")
                                   << Events{{"1", "message", "{\"a\":1}"}};
        QTest::newRow("CRLF and CR line ends")
            << QByteArray("id: 2\r\nevent: post\r\ndata: x\r\n\r\nevent: post\rdata: y\r\r")
            << Events{{"2", "post", "x"}, {"2", "post", "y"}};
        QTest::newRow("comments are keep-alives")
            << QByteArray(": keep-alive\n\n:\n\ndata: z\n\n") << Events{{"", "message", "z"}};
        QTest::newRow("data lines join with a line feed")
            << QByteArray("data: a\ndata:b\ndata\n\n") << Events{{"", "message", "a\nb\n"}};
        QTest::newRow("an event without data is not one")
            << QByteArray("event: post\nid: 4\n\ndata: w\n\n") << Events{{"4", "message", "w"}};
        QTest::newRow("an id with NUL is ignored") << withNul("id: 5\ndata: a\n\nid: 6\0x\ndata: b\n\n")
                                                   << Events{{"5", "message", "a"}, {"5", "message", "b"}};
        QTest::newRow("byte-order mark at the start") << QByteArray("\xEF\xBB\xBF"
                                                                    "data: m\n\n")
                                                      << Events{{"", "message", "m"}};
        QTest::newRow("unknown fields and retry are ignored")
            << QByteArray("retry: 5\nfoo: bar\ndata: n\n\n") << Events{{"", "message", "n"}};
        QTest::newRow("an unfinished event waits")
            << QByteArray("data: done\n\ndata: half") << Events{{"", "message", "done"}};
        QTest::newRow("UTF-8 split across pieces")
            << QByteArray("data: K\xC3\xB8ln \xF0\x9F\x98\x80\n\n")
            << Events{{"", "message", QString::fromUtf8("K\xC3\xB8ln \xF0\x9F\x98\x80")}};
    }

    void format()
    {
        QFETCH(QByteArray, stream);
        QFETCH(Events, expected);
        for (int pieceSize : {1, 2, 3, 7, 1 << 20})
            QCOMPARE(parse(stream, pieceSize), expected);
    }

    // What a stream may make the reader hold is bounded (small bounds here): up to a bound all is
    // read, past it the stream is broken, whatever the size of the pieces.
    void bounds_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<int>("events"); // complete before the break
        const QByteArray x16(16, 'x');
        QTest::newRow("a line at its bound") << QByteArray("data:" + QByteArray(11, 'x') + "\n\n") << false << 1;
        QTest::newRow("a line past it") << QByteArray("data: ok\n\ndata:" + QByteArray(12, 'x') + "\n\n") << true << 1;
        QTest::newRow("a line that never ends") << QByteArray(": " + x16 + x16) << true << 0;
        QTest::newRow("data at its bound")
            << QByteArray("data:" + x16.left(9) + "\ndata:" + x16.left(10) + "\n\n") << false << 1;
        QTest::newRow("data past it") << QByteArray("data:" + x16.left(10) + "\ndata:" + x16.left(10) + "\n\n") << true
                                      << 0;
        QTest::newRow("many empty data lines") << QByteArray("data\n").repeated(30) << true << 0;
        QTest::newRow("a long type") << QByteArray("event:" + x16.left(9) + "\ndata: a\n\n") << true << 0;
        QTest::newRow("a long id") << QByteArray("id:" + x16.left(9) + "\ndata: a\n\n") << true << 0;
        QTest::newRow("keep-alives without end") << QByteArray(":\n").repeated(1000) << false << 0;
    }
    void bounds()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, broken);
        QFETCH(int, events);
        KIVServerSentEvents::Limits limits;
        limits.lineBytes = 16;
        limits.dataBytes = 20;
        limits.typeBytes = 8;
        limits.idBytes = 8;
        for (int pieceSize : {1, 5, 1 << 20}) {
            int seen = 0;
            KIVServerSentEvents parser([&](const KIVServerSentEvent&) { ++seen; }, limits);
            bool fine = true;
            for (qsizetype at = 0; at < stream.size() && fine; at += pieceSize)
                fine = parser.feed(stream.mid(at, pieceSize));
            QCOMPARE(parser.broken(), broken);
            QCOMPARE(seen, events);
            QCOMPARE(parser.feed("data: after\n\n"), !broken); // a broken stream reads nothing more
            parser.restart();
            QVERIFY(parser.feed("data: again\n\n"));
        }
    }

    // A stream cut inside an event resumes before that event, not after it.
    void theIdCountsOnceItsEventIsComplete()
    {
        KIVServerSentEvents parser([](const KIVServerSentEvent&) {});
        parser.feed("id: 1\ndata: a\n\nid: 2\ndata: b");
        QCOMPARE(parser.lastEventID(), QStringLiteral("1"));
        parser.restart();
        QCOMPARE(parser.lastEventID(), QStringLiteral("1"));
        parser.feed("id: 2\ndata: b\n\n");
        QCOMPARE(parser.lastEventID(), QStringLiteral("2"));
    }

    // A connection that lasts is healthy without any event: the quiet line goes, the waits start short.
    void aLastingConnectionIsHealthy()
    {
        KIVTestServer server;
        server.onSequence("GET", "/v1/events", {{503, "{}"}, {503, "{}"}, {503, "{}"}, {503, "{}"}, eventStream()});
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream* stream = api->events();
        KIVEventStream::Timing timing = quick();
        timing.reconnectingAfterMs = 100;
        timing.steadyMs = 400;
        stream->setTimingForTests(timing);
        stream->start();
        QTRY_VERIFY(stream->reconnecting());
        QTRY_VERIFY(stream->connected());
        QTRY_VERIFY(!stream->reconnecting());
        QCOMPARE(server.count("GET", "/v1/events"), 5);
    }

    void deliversAndResumesWhereItLeftOff()
    {
        KIVTestServer server;
        server.on("GET", "/v1/events", eventStream());
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream* stream = api->events();
        stream->setTimingForTests(quick());
        QSignalSpy events(stream, &KIVEventStream::eventArrived);
        stream->start();
        QTRY_VERIFY(stream->connected());
        const KIVRecordedRequest first = server.requests("GET", "/v1/events").front();
        QCOMPARE(first.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(first.header("accept"), QByteArray("text/event-stream"));
        QVERIFY(!first.hasHeader("last-event-id"));

        server.push("/v1/events",
                    "id: 41\nevent: message\ndata: {\"n\":1}\n\nid: 42\nevent: post\ndata: {\"n\":2}\n\n");
        QTRY_COMPARE(events.count(), 2);
        QCOMPARE(events.at(1).at(0).toString(), QStringLiteral("post"));
        QCOMPARE(events.at(1).at(1).toByteArray(), QByteArray("{\"n\":2}"));

        // The server drops the connection: the client comes back asking for what followed 42.
        server.closeStreams();
        QTRY_COMPARE(server.count("GET", "/v1/events"), 2);
        QTRY_VERIFY(stream->connected());
        QCOMPARE(server.requests("GET", "/v1/events").back().header("last-event-id"), QByteArray("42"));
        server.push("/v1/events", "id: 43\nevent: message\ndata: {\"n\":3}\n\n");
        QTRY_COMPARE(events.count(), 3);

        // Stopped: the connection ends; a new start begins afresh.
        stream->stop();
        QTRY_COMPARE(server.openStreams("/v1/events"), 0);
        stream->start();
        QTRY_COMPARE(server.count("GET", "/v1/events"), 3);
        QVERIFY(!server.requests("GET", "/v1/events").back().hasHeader("last-event-id"));
    }

    void aServerWithoutTheStreamIsLeftAlone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reportedUnavailable");
        QTest::newRow("no such endpoint") << 404 << true;
        QTest::newRow("session over") << 401 << false;
    }
    void aServerWithoutTheStreamIsLeftAlone()
    {
        QFETCH(int, status);
        QFETCH(bool, reportedUnavailable);
        KIVTestServer server;
        server.on("GET", "/v1/events", {status, R"({"error":"x"})"});
        auto api = kivTestClient(server, QStringLiteral("tok"));
        api->events()->setTimingForTests(quick());
        QSignalSpy unavailable(api->events(), &KIVEventStream::unavailable);
        api->events()->start();
        QTRY_VERIFY(!api->events()->running());
        QTest::qWait(300); // longer than several retries would take
        QCOMPARE(server.count("GET", "/v1/events"), 1);
        QCOMPARE(unavailable.count(), reportedUnavailable ? 1 : 0);
        QVERIFY(!api->events()->reconnecting());
    }

    void failuresAreRetriedAndSaidAfterAWhile()
    {
        KIVTestServer server;
        server.onSequence("GET", "/v1/events",
                          {{503, R"({"error":"busy"})"},
                           {200, "{}"},
                           {503, "{}"},
                           {500, "{}"},
                           {503, "{}"},
                           {503, "{}"},
                           {503, "{}"},
                           {503, "{}"},
                           eventStream()});
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream* stream = api->events();
        stream->setTimingForTests(quick());
        stream->start();
        // A reply that is not an event stream (the 200 with JSON) counts as a failure too.
        QTRY_VERIFY(stream->reconnecting());
        QTRY_VERIFY_WITH_TIMEOUT(stream->connected(), 5000);
        QCOMPARE(server.count("GET", "/v1/events"), 9);
        // Open is not yet working: the line goes once events flow.
        QVERIFY(stream->reconnecting());
        QTRY_COMPARE(server.openStreams("/v1/events"), 1);
        server.push("/v1/events", "data: {}\n\n");
        QTRY_VERIFY(!stream->reconnecting());
    }

    void aSilentConnectionIsReplaced()
    {
        KIVTestServer server;
        server.on("GET", "/v1/events", eventStream());
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream::Timing timing = quick();
        timing.silenceMs = 300;
        api->events()->setTimingForTests(timing);
        api->events()->start();
        QTRY_VERIFY(api->events()->connected());
        // Keep-alives hold it open…
        for (int i = 0; i < 5; ++i) {
            server.push("/v1/events", ": keep-alive\n\n");
            QTest::qWait(100);
        }
        QCOMPARE(server.count("GET", "/v1/events"), 1);
        // …and silence replaces it.
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/events") >= 2, 3000);
    }

    // A server that never ends what it started: the client gives the connection up at its bound
    // (instead of holding and rescanning the text) and comes back later.
    void anEndlessLineOrEventIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("piece");
        QTest::newRow("a line that never ends") << QByteArray("data: ") << QByteArray(64 * 1024, 'x');
        QTest::newRow("an event that never ends")
            << QByteArray("event: message\n") << QByteArray("data: " + QByteArray(1000, 'y') + "\n").repeated(64);
    }
    void anEndlessLineOrEventIsCutOff()
    {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, piece);
        KIVTestServer server;
        server.on("GET", "/v1/events", eventStream());
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream* stream = api->events();
        KIVEventStream::Timing timing = quick();
        timing.silenceMs = 60000; // only the bound may end it
        stream->setTimingForTests(timing);
        QSignalSpy events(stream, &KIVEventStream::eventArrived);
        stream->start();
        QTRY_VERIFY(stream->connected());
        server.push("/v1/events", opening);
        for (int i = 0; i < 48; ++i) // 3 MiB without an end
            server.push("/v1/events", piece);
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/events") >= 2, 10000);
        QCOMPARE(events.count(), 0);
        // The next connection is read as usual.
        QTRY_VERIFY(stream->connected());
        QTRY_COMPARE(server.openStreams("/v1/events"), 1);
        server.push("/v1/events", "data: {}\n\n");
        QTRY_COMPARE(events.count(), 1);
    }

    // A server that opens the stream and hangs up before a whole event, again and again: every
    // such connection is a failure, so the waits grow and the quiet line shows.
    void aStreamThatEndsAtOnceIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("a keep-alive") << QByteArray(": keep-alive\n\n");
        QTest::newRow("half an event") << QByteArray("id: 7\ndata: {");
    }
    void aStreamThatEndsAtOnceIsAFailure()
    {
        QFETCH(QByteArray, body);
        KIVTestServer server;
        KIVScriptedReply hangUp;
        hangUp.contentType = "text/event-stream";
        hangUp.body = body;
        server.on("GET", "/v1/events", hangUp);
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream* stream = api->events();
        KIVEventStream::Timing timing;
        timing.firstRetryMs = 100;
        timing.reconnectingAfterMs = 400;
        stream->setTimingForTests(timing);
        stream->start();
        QTRY_VERIFY_WITH_TIMEOUT(stream->reconnecting(), 3000);
        QTest::qWait(1500);
        // Waits of 50-100, 100-200, 200-400, 400-800 ms and so on: no more than six attempts by now.
        QVERIFY2(server.count("GET", "/v1/events") <= 7,
                 qPrintable(QString::number(server.count("GET", "/v1/events"))));
        QVERIFY(stream->reconnecting());
    }

    // A server that sends one event and hangs up: the events are delivered, but the connection
    // did not last, so the waits grow all the same.
    void aStreamThatEndsAfterEachEventStillWaitsLonger()
    {
        KIVTestServer server;
        KIVScriptedReply oneEvent;
        oneEvent.contentType = "text/event-stream";
        oneEvent.body = "data: {}\n\n";
        server.on("GET", "/v1/events", oneEvent);
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVEventStream* stream = api->events();
        KIVEventStream::Timing timing;
        timing.firstRetryMs = 100;
        stream->setTimingForTests(timing);
        QSignalSpy events(stream, &KIVEventStream::eventArrived);
        stream->start();
        QTest::qWait(1900);
        QVERIFY(events.count() >= 2);
        QVERIFY2(server.count("GET", "/v1/events") <= 7,
                 qPrintable(QString::number(server.count("GET", "/v1/events"))));
    }

    void destroyedWhileConnectingOrConnected()
    {
        KIVTestServer server;
        server.on("GET", "/v1/events", eventStream());
        for (int wait : {0, 5, 200}) {
            auto api = kivTestClient(server, QStringLiteral("tok"));
            api->events()->start();
            QTest::qWait(wait);
            api.reset(); // ASan: nothing may touch the stream or the client afterwards
            QTest::qWait(50);
        }
    }
};

QTEST_MAIN(TestEventStream)
#include "tst_event_stream.moc"

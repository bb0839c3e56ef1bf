// The real app binary against a server whose event stream is hostile: one line that never ends,
// or a stream that opens and hangs up at once, again and again. Signed in (the session restored
// from the credential store), the app must stay within its memory, keep its waits growing and
// keep answering its window. The figures go to the test's output.

#include "KIVDemoWorld.h"
#include "KIVTestClient.h"
#include "client/KIVKeychainSession.h"
#include "kivconfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <unistd.h>

// What the app may grow by while the stream misbehaves: far below keeping what it sends (3 GB
// in 20 s before the bounds). AddressSanitizer holds up to 256 MB of freed memory in quarantine
// before it reuses any.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 memoryGrowthBoundKiB = (60 + 256) * 1024;
#else
constexpr qint64 memoryGrowthBoundKiB = 60 * 1024;
#endif

namespace {

// Resident memory of a process, in KiB.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Processor time a process has used, in milliseconds.
qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

Q_DECLARE_METATYPE(KIVScriptedReply)

class TestHostileStreamApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QUrl api(QStringLiteral(KIV_API_BASE_URL));
        if (QStringLiteral(KIV_EXTRA_CA_FILE).isEmpty() || api.host() != QLatin1String("localhost"))
            QSKIP("the app is not built against a local server (make test builds it so)");
    }

    void staysBoundedAndAnswers_data()
    {
        QTest::addColumn<KIVScriptedReply>("events");
        QTest::addColumn<int>("mostConnections"); // in the 20 seconds
        KIVScriptedReply endless;
        endless.stream = true;
        endless.contentType = "text/event-stream";
        endless.repeat = QByteArray(64 * 1024, 'x');
        KIVScriptedReply hangUp;
        hangUp.contentType = "text/event-stream";
        hangUp.body = "";
        // Waits of 0.5-1, 1-2, 2-4, 4-8, 8-16 s after each failure.
        QTest::newRow("a line that never ends") << endless << 7;
        QTest::newRow("open and hang up") << hangUp << 7;
    }
    void staysBoundedAndAnswers()
    {
        QFETCH(KIVScriptedReply, events);
        QFETCH(int, mostConnections);
        const QUrl api(QStringLiteral(KIV_API_BASE_URL));
        KIVTestServer server(KIVTestServer::Certificate::trusted, api.port(443));
        kivScriptDemoWorld(server);
        server.on("GET", "/v1/events", events);
        KIVKeychainSession store(QStringLiteral(KIV_KEYCHAIN_SERVICE));
        kivAwait(store.write(kivdemo::token));

        QProcess app;
        app.start(QStringLiteral(KIV_APP_PATH), {});
        QVERIFY(app.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/events") >= 1, 20000);
        QTest::qWait(1000);
        const qint64 rssBefore = residentKiB(app.processId());
        const qint64 cpuBefore = cpuMs(app.processId());
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(20000);
        const qint64 rssAfter = residentKiB(app.processId());
        const qint64 cpu = cpuMs(app.processId()) - cpuBefore;
        const int connections = server.count("GET", "/v1/events");
        qInfo("resident memory %lld MB before, %lld MB after %lld s; %lld ms of processor time; %d connections",
              rssBefore / 1024, rssAfter / 1024, clock.elapsed() / 1000, cpu, connections);
        QVERIFY2(rssAfter - rssBefore < memoryGrowthBoundKiB, "the app's memory grew");
        QVERIFY2(cpu < clock.elapsed() / 2, "the app kept the processor busy");
        QVERIFY(connections <= mostConnections);

        // The window answers: Ctrl+2 brings up KivLive, which asks the server for its feed.
        const QString window = run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(app.processId())})
                                   .split(QLatin1Char('\n'))
                                   .value(0);
        QVERIFY(!window.isEmpty());
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        const int before = int(server.requests().size());
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+2")});
        QTRY_VERIFY_WITH_TIMEOUT(int(server.requests().size()) > before &&
                                     server.requests().back().target.startsWith(QLatin1String("/v1/social/")),
                                 10000);
        QTest::qWait(1000); // the switched tab's first frame
        QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
             QStringLiteral(KIV_BINARY_DIR "/screenshots/hostile-stream-%1.png")
                 .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')))});
        QCOMPARE(app.state(), QProcess::Running);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
    }
};

QTEST_MAIN(TestHostileStreamApp)
#include "tst_hostile_stream_app.moc"

/*
 * Runs real kivd processes for the Qt tests: a single one on SQLite or, when
 * KIVD_TEST_BEHIND_HAPROXY is set, two that share a PostgreSQL database behind HAProxy. Each kivd
 * reports its port in the first line it prints, and the URL for clients is built from that port or
 * from the proxy's. stop() ends only the processes; the destructor drops the database after them.
 */
#include "KivdProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <libpq-fe.h>

namespace {

// Starts kivd and returns the port it listens on; 0 on failure, said in `failure`.
int launch(QProcess& process, const QStringList& arguments, QString* failure)
{
    process.setProgram(QStringLiteral(KIVD_PATH));
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(10000)) {
        *failure = process.errorString();
        return 0;
    }
    // The first line kivd prints names the address it listens on.
    static const QRegularExpression address(QStringLiteral(R"(listening on https://[^:\s]+:(\d+))"));
    QByteArray output;
    while (!output.contains('\n') && process.waitForReadyRead(20000))
        output += process.readAllStandardOutput();
    const auto match = address.match(QString::fromUtf8(output));
    if (!match.hasMatch()) {
        *failure = QStringLiteral("kivd did not start: ") + QString::fromUtf8(output + process.readAllStandardError());
        return 0;
    }
    return match.captured(1).toInt();
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
}

// Runs one statement on the maintenance database of the PostgreSQL test cluster, whose
// "postgresql://" address for `database` goes to `uri`.
bool postgres(const QString& sql, const QString& database, QString* uri, QString* failure)
{
    // The file must hold exactly two fields separated by whitespace, of which the second is the
    // port: "x 5433" leads to port 5433. An unset variable or unreadable file gives an empty list
    // and so the same failure.
    QFile state(qEnvironmentVariable("KIVD_TEST_POSTGRES"));
    const QList<QByteArray> fields
        = state.open(QIODevice::ReadOnly) ? state.readAll().simplified().split(' ') : QList<QByteArray>{};
    if (fields.size() != 2) {
        *failure = QStringLiteral("the PostgreSQL test cluster is not running (no state file in KIVD_TEST_POSTGRES)");
        return false;
    }
    const QString base = QStringLiteral("postgresql://postgres@127.0.0.1:") + QString::fromUtf8(fields[1]) + QLatin1Char('/');
    *uri = base + database;
    // Connects to the maintenance database because `database` may not exist yet, or may be the one
    // to drop, which PostgreSQL refuses from a session inside it.
    PGconn* connection = PQconnectdb((base + QStringLiteral("postgres")).toUtf8().constData());
    PGresult* result = PQexec(connection, sql.toUtf8().constData());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // The message belongs to the connection, so it is copied before PQfinish. A failed connection
    // is reported here as well, since PQexec then returns null, which counts as an error status.
    if (!ok)
        *failure = QStringLiteral("PostgreSQL: ") + QString::fromUtf8(PQerrorMessage(connection));
    PQclear(result);
    PQfinish(connection);
    return ok;
}

} // namespace

KivdProcess::~KivdProcess()
{
    stop();
    if (!m_postgres.isEmpty()) {
        QString uri, failure;
        // FORCE ends sessions that are still open on the database, which would otherwise make the
        // drop fail. The outcome is ignored, as a destructor has no caller to tell.
        postgres(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_postgres), m_postgres, &uri, &failure);
    }
}

bool KivdProcess::available()
{
    return QFileInfo(QStringLiteral(KIVD_PATH)).isExecutable();
}

bool KivdProcess::start(QString* failure, int port, const QStringList& extraFlags)
{
    if (qEnvironmentVariableIsSet("KIVD_TEST_BEHIND_HAPROXY"))
        return startBehindProxy(failure, port, extraFlags);
    const QString dir = m_dir.path();
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                          QStringLiteral("--db"), dir + QStringLiteral("/kivd.sqlite"),
                          QStringLiteral("--cert"), QStringLiteral(KIV_TEST_SERVER_CERT),
                          QStringLiteral("--key"), QStringLiteral(KIV_TEST_SERVER_KEY),
                          QStringLiteral("--outbox"), dir + QStringLiteral("/outbox.jsonl"),
                          QStringLiteral("--demo"), QStringLiteral("--hash-cost"), QStringLiteral("minimal")};
    const int listening = launch(m_process, arguments + extraFlags, failure);
    if (listening == 0)
        return false;
    m_url = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(listening));
    return true;
}

bool KivdProcess::startBehindProxy(QString* failure, int port, const QStringList& flags)
{
    QString database;
    if (m_postgres.isEmpty()) {
        const QString name = QStringLiteral("kivd_e2e_") + QUuid::createUuid().toString(QUuid::Id128);
        if (!postgres(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), name, &database, failure))
            return false;
        // Remembered only once the database exists, so the destructor drops nothing that was not
        // created.
        m_postgres = name;
    } else if (!postgres(QStringLiteral("SELECT 1"), m_postgres, &database, failure)) {
        return false;
    }
    // As the packaged instances: one database and one outbox, clients all from the proxy's address.
    const QStringList common{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--db"), database,
                             QStringLiteral("--cert"), QStringLiteral(KIV_TEST_SERVER_CERT),
                             QStringLiteral("--key"), QStringLiteral(KIV_TEST_SERVER_KEY),
                             QStringLiteral("--outbox"), m_dir.path() + QStringLiteral("/outbox.jsonl"),
                             QStringLiteral("--hash-cost"), QStringLiteral("minimal"),
                             QStringLiteral("--max-connections-per-address"), QStringLiteral("10000")};
    const int first = launch(m_process, common + QStringList{QStringLiteral("--demo")} + flags, failure);
    // Started only after the first has reported its address, and without --demo; the extra flags
    // go to both.
    const int second = first == 0 ? 0 : launch(m_second, common + flags, failure);
    if (second == 0)
        return false;
    // `port` is the proxy's, as both kivd processes take free ports of their own. With 0, a
    // short-lived listener finds a free one and closes at the end of this block, so that HAProxy
    // can bind it.
    if (port == 0) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    m_proxy.setProcessChannelMode(QProcess::MergedChannels);
    m_proxy.start(QStringLiteral(KIV_SOURCE_DIR "/tests/server/haproxy_front.sh"),
                  {QString::number(port), QStringLiteral("127.0.0.1:%1").arg(first), QStringLiteral("127.0.0.1:%1").arg(second)});
    // Tries to connect until the proxy accepts. waitForFinished(20) doubles as the pause between
    // tries and ends the loop early if the script exits; 500 rounds of 20 ms make about 10
    // seconds.
    for (int waited = 0; waited < 10000; waited += 20) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1000)) {
            m_url = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
            return true;
        }
        if (m_proxy.state() == QProcess::NotRunning || m_proxy.waitForFinished(20))
            break;
    }
    m_proxy.waitForFinished(100);
    *failure = QStringLiteral("HAProxy did not start: ") + QString::fromUtf8(m_proxy.readAll());
    return false;
}

void KivdProcess::stop()
{
    // The proxy goes first, so that it forwards nothing to a kivd that is shutting down. Processes
    // that were not started are skipped, so this also serves the setup without a proxy.
    stopProcess(m_proxy);
    stopProcess(m_second);
    stopProcess(m_process);
}

QString KivdProcess::lastCode(const QString& email) const
{
    QFile outbox(m_dir.path() + QStringLiteral("/outbox.jsonl"));
    if (!outbox.open(QIODevice::ReadOnly))
        return {};
    // Later lines overwrite earlier ones, so the newest code wins. An empty or incomplete line
    // parses to an empty object, whose missing "to" matches no real address.
    QString code;
    for (const QByteArray& line : outbox.readAll().split('\n')) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.value(QStringLiteral("to")).toString() == email)
            code = message.value(QStringLiteral("code")).toString();
    }
    return code;
}

QByteArray KivdProcess::takeOutput()
{
    // Reading drains the buffers, so each call returns only what came since the last one; the
    // startup output that launch() consumed is not included.
    return m_process.readAllStandardOutput() + m_process.readAllStandardError() + m_second.readAllStandardOutput()
        + m_second.readAllStandardError();
}

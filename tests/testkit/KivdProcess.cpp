#include "KivdProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

KivdProcess::~KivdProcess()
{
    stop();
}

bool KivdProcess::available()
{
    return QFileInfo(QStringLiteral(KIVD_PATH)).isExecutable();
}

bool KivdProcess::start(QString* failure, int port, const QStringList& extraFlags)
{
    const QString dir = m_dir.path();
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                          QStringLiteral("--db"), dir + QStringLiteral("/kivd.sqlite"),
                          QStringLiteral("--cert"), QStringLiteral(KIV_TEST_SERVER_CERT),
                          QStringLiteral("--key"), QStringLiteral(KIV_TEST_SERVER_KEY),
                          QStringLiteral("--outbox"), dir + QStringLiteral("/outbox.jsonl"),
                          QStringLiteral("--demo"), QStringLiteral("--hash-cost"), QStringLiteral("minimal")};
    m_process.setProgram(QStringLiteral(KIVD_PATH));
    m_process.setArguments(arguments + extraFlags);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *failure = m_process.errorString();
        return false;
    }
    // The first line kivd prints names the address it listens on.
    static const QRegularExpression address(QStringLiteral(R"(listening on https://[^:\s]+:(\d+))"));
    QByteArray output;
    while (!output.contains('\n') && m_process.waitForReadyRead(20000))
        output += m_process.readAllStandardOutput();
    const auto match = address.match(QString::fromUtf8(output));
    if (!match.hasMatch()) {
        *failure = QStringLiteral("kivd did not start: ") + QString::fromUtf8(output + m_process.readAllStandardError());
        return false;
    }
    m_url = QUrl(QStringLiteral("https://127.0.0.1:") + match.captured(1));
    return true;
}

void KivdProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

QString KivdProcess::lastCode(const QString& email) const
{
    QFile outbox(m_dir.path() + QStringLiteral("/outbox.jsonl"));
    if (!outbox.open(QIODevice::ReadOnly))
        return {};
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
    return m_process.readAllStandardOutput() + m_process.readAllStandardError();
}

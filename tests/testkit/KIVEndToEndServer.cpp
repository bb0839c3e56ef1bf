/*
 * Runs one server process, or two instances behind a proxy when KIVD_TEST_BEHIND_HAPROXY is set,
 * on one temporary directory chosen when the object is made. start() first stops what still runs,
 * then builds the processes and sets the URL. lastCode() and takeOutput() go through those process
 * objects, so they must be called before stop(); afterwards they return nothing.
 */
#include "KIVEndToEndServer.h"

#include <QFile>

#include <exception>
#include <stdexcept>

KIVEndToEndServer::KIVEndToEndServer()
    : m_directory(kivMakeTempDirectory())
{
}

KIVEndToEndServer::~KIVEndToEndServer()
{
    // The processes are ended before their directory goes to removeData(), so that none is still
    // using it.
    stop();
    KIVServerProcess::removeData(m_directory);
}

bool KIVEndToEndServer::start(QString* failure, int port, const QStringList& extraFlags)
{
    stop();
    std::vector<std::string> flags;
    for (const QString& flag : extraFlags)
        flags.push_back(flag.toStdString());
    // An exception from any step becomes a false return with its text, so failure must not be
    // null. stop() then ends whatever had started, such as the first instance when the second one
    // throws.
    try {
        if (qEnvironmentVariableIsSet("KIVD_TEST_BEHIND_HAPROXY")) {
            startBehindProxy(port, flags);
        } else {
            flags.insert(flags.begin(), "--demo");
            m_first = std::make_unique<KIVServerProcess>(flags, m_directory, port);
        }
    } catch (const std::exception& e) {
        *failure = QString::fromStdString(e.what());
        stop();
        return false;
    }
    m_url = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_proxy ? m_proxy->port() : m_first->port()));
    return true;
}

void KIVEndToEndServer::startBehindProxy(int port, const std::vector<std::string>& flags)
{
    if (!kivOnPostgres())
        throw std::runtime_error("instances behind the proxy share a PostgreSQL database: KIVD_TEST_POSTGRES names "
                                 "the state file of the test cluster");
    // As the packaged instances: one database and one outbox, HAProxy on this machine trusted to
    // name each client in a PROXY header.
    std::vector<std::string> common{"--trusted-proxy", "127.0.0.1"};
    common.insert(common.end(), flags.begin(), flags.end());
    // Only the first instance gets --demo. It has to be constructed before the second, which takes
    // its database and outbox from it.
    std::vector<std::string> first{"--demo"};
    first.insert(first.end(), common.begin(), common.end());
    m_first = std::make_unique<KIVServerProcess>(first, m_directory);
    std::vector<std::string> second = common;
    second.insert(second.end(), {"--db", m_first->database(), "--outbox", m_first->outboxPath().string()});
    std::filesystem::create_directories(m_directory / "second");
    m_second = std::make_unique<KIVServerProcess>(second, m_directory / "second");
    // The requested port goes to the proxy, as url() points there; the two instances are
    // constructed without one.
    m_proxy = std::make_unique<KIVProxyProcess>(std::vector<int>{m_first->port(), m_second->port()},
                                                std::map<std::string, std::string>{}, port);
}

void KIVEndToEndServer::stop()
{
    // The reverse of the starting order: the proxy goes before the instances it forwards to, and
    // the second before the first, whose database and outbox it uses.
    m_proxy.reset();
    m_second.reset();
    m_first.reset();
}

QString KIVEndToEndServer::lastCode(const QString& email) const
{
    return m_first ? QString::fromStdString(m_first->lastCode(email.toStdString())) : QString();
}

QByteArray KIVEndToEndServer::takeOutput()
{
    QByteArray output;
    for (const auto* server : {m_first.get(), m_second.get()}) {
        if (!server)
            continue;
        for (const auto& path : {server->outputPath(), server->errorPath()}) {
            QFile file(QString::fromStdString(path.string()));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            auto& taken = m_taken[path];
            // A restarted server begins its output file anew.
            if (static_cast<std::uintmax_t>(file.size()) < taken)
                taken = 0;
            // With 500 bytes taken earlier and 620 now in the file, this reads the last 120 and
            // the count becomes 620.
            file.seek(static_cast<qint64>(taken));
            const QByteArray more = file.readAll();
            taken += static_cast<std::uintmax_t>(more.size());
            output += more;
        }
    }
    return output;
}

#pragma once
// kivd for the Qt end-to-end tests, on KIVServerProcess: demo content, and the one directory
// kept across stop() and start() so that a restarted server finds its data.
// With KIVD_TEST_BEHIND_HAPROXY set (and KIVD_TEST_POSTGRES naming the state file of the
// PostgreSQL test cluster), two kivd instances on one database of that cluster behind HAProxy,
// from the packaged configuration; url() is then the proxy's.

#include "KIVProxyProcess.h"
#include "KIVServerProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The account kivd --demo creates.
inline const QString kivDemoLogin = QStringLiteral("demo");
inline const QString kivDemoPassword = QStringLiteral("KivDemo!2026");

// In a test function: skips the test when kivd is not built in this build directory, and fails
// it, with kivd's reason, when `server` (a KIVEndToEndServer) does not start.
// Further arguments are start()'s port and flags.
#define KIV_START_KIVD(server, ...)                                                                                    \
    do {                                                                                                               \
        if (!KIVEndToEndServer::available())                                                                           \
            QSKIP("kivd is not built in this build directory");                                                        \
        QString kivdFailure;                                                                                           \
        QVERIFY2((server).start(&kivdFailure __VA_OPT__(, ) __VA_ARGS__), qPrintable(kivdFailure));                    \
    } while (false)

// The same for a test that drives the app as built: kivd listens on the address compiled into
// the app, which must be a local one that trusts the test CA. Further arguments are start()'s flags.
#define KIV_START_KIVD_FOR_THE_APP(server, ...)                                                                        \
    do {                                                                                                               \
        const QUrl appAPI(QStringLiteral(KIV_API_BASE_URL));                                                           \
        if (QStringLiteral(KIV_EXTRA_CA_FILE).isEmpty() || appAPI.host() != QLatin1String("localhost"))                \
            QSKIP("the app is not built against a local kivd (make test builds it so)");                               \
        KIV_START_KIVD(server, appAPI.port(443) __VA_OPT__(, ) __VA_ARGS__);                                           \
    } while (false)

class KIVEndToEndServer {
public:
    KIVEndToEndServer();
    ~KIVEndToEndServer();
    KIVEndToEndServer(const KIVEndToEndServer&) = delete;
    KIVEndToEndServer& operator=(const KIVEndToEndServer&) = delete;

    static bool available() { return KIVServerProcess::available(); }

    // Starts on 127.0.0.1:port (0: a free port) and waits until it listens. On failure returns
    // false and says why in `failure`.
    bool start(QString* failure, int port = 0, const QStringList& extraFlags = {});
    void stop();

    QUrl url() const { return m_url; } // https://127.0.0.1:<port>
    int port() const { return m_url.port(); }
    QString directory() const { return QString::fromStdString(m_directory.string()); }
    // The newest one-time code "emailed" to this address (empty when none).
    QString lastCode(const QString& email) const;
    // What kivd printed since the last call.
    QByteArray takeOutput();

private:
    void startBehindProxy(int port, const std::vector<std::string>& flags);

    std::filesystem::path m_directory;
    std::unique_ptr<KIVServerProcess> m_first;
    std::unique_ptr<KIVServerProcess> m_second; // behind the proxy: the other instance, and the proxy
    std::unique_ptr<KIVProxyProcess> m_proxy;
    std::map<std::filesystem::path, std::uintmax_t> m_taken; // how much of each output file was taken
    QUrl m_url;
};

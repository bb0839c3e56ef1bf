#pragma once
// The reference server kivd as a real process for end-to-end tests: a temporary database and
// outbox, the build's test certificate, demo content, cheap password hashing.
// With KIVD_TEST_BEHIND_HAPROXY set (and KIVD_TEST_POSTGRES naming the state file of the
// PostgreSQL test cluster), two kivd instances on one new database of that cluster behind
// HAProxy, from the packaged configuration; url() is then the proxy's.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class KivdProcess {
public:
    KivdProcess() = default;
    ~KivdProcess();
    KivdProcess(const KivdProcess&) = delete;
    KivdProcess& operator=(const KivdProcess&) = delete;

    static bool available(); // the binary has been built

    // Starts on 127.0.0.1:port (0: a free port) and waits until it listens. On failure returns
    // false and says why in `failure`.
    bool start(QString* failure, int port = 0, const QStringList& extraFlags = {});
    void stop();

    QUrl url() const { return m_url; } // https://127.0.0.1:<port>
    int port() const { return m_url.port(); }
    QString directory() const { return m_dir.path(); }
    // The newest one-time code "emailed" to this address (empty when none).
    QString lastCode(const QString& email) const;
    // What kivd printed since the last call.
    QByteArray takeOutput();

private:
    bool startBehindProxy(QString* failure, int port, const QStringList& flags);

    QTemporaryDir m_dir;
    QProcess m_process;
    QProcess m_second; // behind the proxy: the other instance, and the proxy
    QProcess m_proxy;
    QString m_postgres; // the PostgreSQL database's name, dropped at the end
    QUrl m_url;
};

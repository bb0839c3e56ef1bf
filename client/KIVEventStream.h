#pragma once
// The live connection of a signed-in session: one event stream from the server, kept open
// while the session lasts. It reconnects by itself after a failure (waiting longer each time,
// with some randomness, up to a cap) and resumes where it left off, so no event is lost or
// repeated. A server without the stream (404) is left alone until the next start.
// A connection proves itself only by lasting: one that ends soon after it opened is a failure
// like any other, so a server that answers and hangs up at once is not asked again and again.
// "Reconnecting…" goes once events flow again or the connection has lasted.

#include "client/KIVServerSentEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class KIVAPI;
class QNetworkReply;

class KIVEventStream : public QObject {
    Q_OBJECT
    // Connected and receiving.
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    // Started, but without a connection for a while: worth one quiet line on screen.
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)

public:
    struct Timing {
        int firstRetryMs = 1000;         // the first wait after a failure
        int maxRetryMs = 60000;          // waits double up to this
        int silenceMs = 45000;           // nothing at all for this long (the server speaks every 15 s): reconnect
        int reconnectingAfterMs = 60000; // without a connection for this long: say so
        int steadyMs = 10000;            // a connection open this long is healthy: waits start short again
    };

    static constexpr const char* path = "/v1/events";

    explicit KIVEventStream(KIVAPI* api);
    ~KIVEventStream() override;

    // Opens the stream (after a session is established or restored); does nothing when running.
    void start();
    // Closes it for good (sign-out); the next start begins afresh, without resuming.
    void stop();

    bool running() const { return m_running; }
    bool connected() const { return m_connected; }
    bool reconnecting() const { return m_reconnecting; }
    // The id a reconnection resumes after.
    QString lastEventID() const { return m_parser.lastEventID(); }
    void setTimingForTests(Timing timing) { m_timing = timing; }

signals:
    // One event: its type ("message", "conversation", "post", "comment", "resync", …) and its
    // JSON data, still undecoded (the subsystems own their records).
    void eventArrived(const QString& type, const QByteArray& data);
    // The server has no event stream: the app carries on without live updates.
    void unavailable();
    void connectedChanged();
    void reconnectingChanged();

private:
    void connectNow();
    void opened(QNetworkReply* reply, quint64 attempt);
    void received();
    void ended();
    void retryLater();
    void delivered(const KIVServerSentEvent& event);
    void healthy();
    void dropConnection();
    void setConnected(bool connected);
    void setReconnecting(bool reconnecting);

    QPointer<KIVAPI> m_api;
    Timing m_timing;
    KIVServerSentEvents m_parser;
    QPointer<QNetworkReply> m_reply;
    bool m_running = false;
    bool m_connected = false;
    bool m_reconnecting = false;
    bool m_checked = false; // the current reply's status and type were found right
    quint64 m_attempt = 0;  // each connection attempt; a late opening of an older one is dropped
    int m_failures = 0;     // in a row, for the waiting time
    QTimer m_retry;
    QTimer m_silence;
    QTimer m_steady;
    QTimer m_reconnectingLine;
};

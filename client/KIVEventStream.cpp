#include "client/KIVEventStream.h"

#include "client/KIVAPI.h"
#include "client/KIVLogging.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Opens one connection; the stream learns of it only if it still exists and still wants it.
QCoro::Task<> open(QPointer<KIVEventStream> stream, QPointer<KIVAPI> api, QByteArray lastEventID,
                   std::function<void(QNetworkReply*)> opened)
{
    QNetworkReply* reply = nullptr;
    try {
        if (api)
            reply = co_await api->openStream(QString::fromLatin1(KIVEventStream::path), lastEventID);
    } catch (const std::exception&) {
        reply = nullptr; // an address the client refuses: counted as a failed attempt
    }
    if (!stream) {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
        co_return;
    }
    opened(reply);
}

} // namespace

KIVEventStream::KIVEventStream(KIVAPI* api)
    : QObject(api)
    , m_api(api)
    , m_parser([this](const KIVServerSentEvent& event) { delivered(event); })
{
    m_retry.setSingleShot(true);
    m_silence.setSingleShot(true);
    m_steady.setSingleShot(true);
    connect(&m_steady, &QTimer::timeout, this, [this] {
        m_failures = 0;
        healthy();
    });
    m_reconnectingLine.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &KIVEventStream::connectNow);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        qCDebug(kivNetwork) << "events: silent for too long, reconnecting";
        dropConnection();
        m_steady.stop();
        setConnected(false);
        retryLater();
    });
    connect(&m_reconnectingLine, &QTimer::timeout, this, [this] { setReconnecting(true); });
}

KIVEventStream::~KIVEventStream()
{
    m_running = false;
    dropConnection();
}

void KIVEventStream::start()
{
    if (m_running)
        return;
    m_running = true;
    m_failures = 0;
    m_reconnectingLine.start(m_timing.reconnectingAfterMs);
    connectNow();
}

void KIVEventStream::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_attempt;
    m_retry.stop();
    m_silence.stop();
    m_steady.stop();
    m_reconnectingLine.stop();
    dropConnection();
    // The next session starts from now, not from this one's last event.
    m_parser = KIVServerSentEvents([this](const KIVServerSentEvent& event) { delivered(event); });
    setConnected(false);
    setReconnecting(false);
}

void KIVEventStream::connectNow()
{
    if (!m_running || !m_api)
        return;
    const quint64 attempt = ++m_attempt;
    QPointer<KIVEventStream> self(this);
    open(self, m_api, m_parser.lastEventID().toUtf8(),
         [this, attempt](QNetworkReply* reply) { opened(reply, attempt); });
}

void KIVEventStream::opened(QNetworkReply* reply, quint64 attempt)
{
    if (attempt != m_attempt || !m_running) {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
        return;
    }
    if (!reply) {
        retryLater();
        return;
    }
    m_reply = reply;
    m_checked = false;
    m_parser.restart();
    connect(reply, &QNetworkReply::metaDataChanged, this, &KIVEventStream::received);
    connect(reply, &QNetworkReply::readyRead, this, &KIVEventStream::received);
    connect(reply, &QNetworkReply::finished, this, &KIVEventStream::ended);
    m_silence.start(m_timing.silenceMs);
}

void KIVEventStream::received()
{
    QNetworkReply* reply = m_reply;
    if (!reply || !m_running)
        return;
    if (!m_checked) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            return; // no headers yet
        const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (status != 200 || !type.startsWith("text/event-stream")) {
            // Its status decides what happens next; its body is never read.
            ended();
            return;
        }
        m_checked = true;
        setConnected(true);
        m_steady.start(m_timing.steadyMs);
        qCDebug(kivNetwork) << "events: connected";
    }
    m_silence.start(m_timing.silenceMs);
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty() || m_parser.feed(bytes))
        return;
    // A line or an event past its bound: no server sends that in earnest.
    qCDebug(kivNetwork) << "events: the stream broke a bound, reconnecting";
    dropConnection();
    m_silence.stop();
    m_steady.stop();
    setConnected(false);
    retryLater();
}

void KIVEventStream::delivered(const KIVServerSentEvent& event)
{
    if (!m_running)
        return;
    healthy();
    emit eventArrived(event.type, event.data.toUtf8());
}

void KIVEventStream::healthy()
{
    m_reconnectingLine.stop();
    setReconnecting(false);
}

void KIVEventStream::ended()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_checked)
        received(); // whatever arrived with the end
    if (!m_reply)
        return; // that was past a bound, and is dealt with
    dropConnection();
    m_silence.stop();
    m_steady.stop();
    setConnected(false);
    if (!m_running)
        return;
    if (status == 404 || status == 401) {
        // No stream on this server, or the session is over: nothing to retry until the next start.
        qCDebug(kivNetwork) << "events: not available, status" << status;
        stop();
        if (status == 404)
            emit unavailable();
        return;
    }
    qCDebug(kivNetwork) << "events: connection ended, status" << status;
    if (!m_reconnectingLine.isActive() && !m_reconnecting)
        m_reconnectingLine.start(m_timing.reconnectingAfterMs);
    retryLater();
}

void KIVEventStream::retryLater()
{
    if (!m_running)
        return;
    // Doubling waits up to the cap, each somewhere between half and all of its length, so that
    // many clients cut off together do not all come back at once.
    const qint64 full = std::min<qint64>(m_timing.maxRetryMs,
                                         qint64(m_timing.firstRetryMs) << std::min(m_failures, 20));
    const qint64 wait = full / 2 + QRandomGenerator::global()->bounded(full / 2 + 1);
    ++m_failures;
    if (!m_reconnectingLine.isActive() && !m_reconnecting)
        m_reconnectingLine.start(m_timing.reconnectingAfterMs);
    m_retry.start(int(wait));
}

void KIVEventStream::dropConnection()
{
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void KIVEventStream::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

void KIVEventStream::setReconnecting(bool reconnecting)
{
    if (m_reconnecting == reconnecting)
        return;
    m_reconnecting = reconnecting;
    emit reconnectingChanged();
}

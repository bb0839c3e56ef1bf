#include "client/KIVServerSentEvents.h"

#include <algorithm>
#include <utility>

namespace {
const QByteArray byteOrderMark("\xEF\xBB\xBF");
}

KIVServerSentEvents::KIVServerSentEvents(Handler onEvent)
    : KIVServerSentEvents(std::move(onEvent), Limits())
{
}

KIVServerSentEvents::KIVServerSentEvents(Handler onEvent, Limits limits)
    : m_onEvent(std::move(onEvent))
    , m_limits(limits)
{
}

void KIVServerSentEvents::restart()
{
    m_pending.clear();
    m_head.clear();
    m_afterCarriageReturn = false;
    m_started = false;
    m_broken = false;
    m_idBuffer = m_lastEventID;
    m_type.clear();
    m_data.clear();
    m_dataBytes = 0;
    m_hasData = false;
    m_received = 0;
    m_ready.clear();
}

void KIVServerSentEvents::breakStream()
{
    m_broken = true;
    m_pending.clear();
    m_pending.squeeze();
    m_type.clear();
    m_data.clear();
    m_data.squeeze();
}

bool KIVServerSentEvents::feed(QByteArrayView bytes)
{
    if (m_broken)
        return false;
    m_received += bytes.size();
    if (m_started)
        return scan(bytes);
    // A byte-order mark may open the stream: wait until it can be told apart.
    QByteArray head = std::exchange(m_head, {}).append(bytes);
    if (head.size() < byteOrderMark.size() && byteOrderMark.startsWith(head)) {
        m_head = head;
        return true;
    }
    m_started = true;
    if (head.startsWith(byteOrderMark))
        head.remove(0, byteOrderMark.size());
    return scan(head);
}

bool KIVServerSentEvents::scan(QByteArrayView bytes)
{
    // Only new bytes are scanned: the held start of a line is never looked at again.
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size() && !m_broken; ++i) {
        const char c = bytes[i];
        if (c == '\n' && m_afterCarriageReturn) {
            // The second half of a CRLF: the line already ended at the CR.
            m_afterCarriageReturn = false;
            start = i + 1;
            continue;
        }
        m_afterCarriageReturn = false;
        if (c != '\n' && c != '\r')
            continue;
        const QByteArrayView piece = bytes.sliced(start, i - start);
        if (m_pending.isEmpty()) {
            line(piece);
        } else if (m_pending.size() + piece.size() > m_limits.lineBytes) {
            breakStream();
        } else {
            line(m_pending.append(piece));
            m_pending.clear();
        }
        m_afterCarriageReturn = c == '\r';
        start = i + 1;
    }
    if (!m_broken) {
        if (m_pending.size() + (bytes.size() - start) > m_limits.lineBytes)
            breakStream();
        else
            m_pending.append(bytes.sliced(start));
    }
    // Handed over once the bytes are read: a handler may restart the parser.
    std::vector<KIVServerSentEvent> ready;
    ready.swap(m_ready);
    const bool broken = m_broken;
    for (const KIVServerSentEvent& event : ready)
        m_onEvent(event);
    return !broken;
}

void KIVServerSentEvents::line(QByteArrayView text)
{
    if (text.size() > m_limits.lineBytes) {
        breakStream();
        return;
    }
    if (text.isEmpty()) {
        dispatch();
        return;
    }
    if (text.front() == ':')
        return; // a comment, such as a keep-alive
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView field = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "event") {
        if (value.size() > m_limits.typeBytes)
            return breakStream();
        m_type = QString::fromUtf8(value);
    } else if (field == "data") {
        m_dataBytes += value.size() + (m_hasData ? 1 : 0);
        if (m_dataBytes > m_limits.dataBytes)
            return breakStream();
        if (m_hasData)
            m_data.append(QLatin1Char('\n'));
        m_data.append(QString::fromUtf8(value));
        m_hasData = true;
    } else if (field == "id") {
        if (value.size() > m_limits.idBytes)
            return breakStream();
        if (!value.contains('\0'))
            m_idBuffer = QString::fromUtf8(value);
    }
    // "retry" and unknown fields are ignored: reconnection timing is the client's own.
}

void KIVServerSentEvents::dispatch()
{
    // The id counts once its event is complete: a stream cut inside an event resumes before it.
    m_lastEventID = m_idBuffer;
    const bool hasData = m_hasData;
    KIVServerSentEvent event{m_lastEventID, m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data};
    m_type.clear();
    m_data.clear();
    m_dataBytes = 0;
    m_hasData = false;
    if (hasData && m_onEvent)
        m_ready.push_back(std::move(event));
}

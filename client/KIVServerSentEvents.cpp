#include "client/KIVServerSentEvents.h"

KIVServerSentEvents::KIVServerSentEvents(Handler onEvent)
    : m_onEvent(std::move(onEvent))
{
}

void KIVServerSentEvents::restart()
{
    m_pending.clear();
    m_afterCarriageReturn = false;
    m_started = false;
    m_type.clear();
    m_data.clear();
    m_hasData = false;
    m_received = 0;
    m_ready.clear();
}

void KIVServerSentEvents::feed(const QByteArray& bytes)
{
    m_received += bytes.size();
    m_pending.append(bytes);
    if (!m_started) {
        // A byte-order mark may open the stream: wait until it can be told apart.
        static const QByteArray mark("\xEF\xBB\xBF");
        if (m_pending.size() < mark.size() && mark.startsWith(m_pending))
            return;
        if (m_pending.startsWith(mark))
            m_pending.remove(0, mark.size());
        m_started = true;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c == '\n' && m_afterCarriageReturn) {
            // The second half of a CRLF: the line already ended at the CR.
            m_afterCarriageReturn = false;
            start = i + 1;
            continue;
        }
        m_afterCarriageReturn = false;
        if (c != '\n' && c != '\r')
            continue;
        line(QByteArrayView(m_pending).sliced(start, i - start));
        m_afterCarriageReturn = c == '\r';
        start = i + 1;
    }
    m_pending.remove(0, start);
    // Handed over once the bytes are read: a handler may restart the parser.
    std::vector<KIVServerSentEvent> ready;
    ready.swap(m_ready);
    for (const KIVServerSentEvent& event : ready)
        m_onEvent(event);
}

void KIVServerSentEvents::line(QByteArrayView text)
{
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
        m_type = QString::fromUtf8(value);
    } else if (field == "data") {
        if (m_hasData)
            m_data.append(QLatin1Char('\n'));
        m_data.append(QString::fromUtf8(value));
        m_hasData = true;
    } else if (field == "id") {
        if (!value.contains('\0'))
            m_lastEventID = QString::fromUtf8(value);
    }
    // "retry" and unknown fields are ignored: reconnection timing is the client's own.
}

void KIVServerSentEvents::dispatch()
{
    const bool hasData = m_hasData;
    KIVServerSentEvent event{m_lastEventID, m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data};
    m_type.clear();
    m_data.clear();
    m_hasData = false;
    if (hasData && m_onEvent)
        m_ready.push_back(std::move(event));
}

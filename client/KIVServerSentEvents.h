#pragma once
// Reads a text/event-stream as it arrives, in pieces of any size: fields, comments, line ends
// of every kind, and events dispatched at each blank line.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

struct KIVServerSentEvent {
    QString id;    // the stream's last event id when this event was dispatched
    QString type;  // "message" unless the event names its own
    QString data;  // data lines joined by "\n"
};

class KIVServerSentEvents {
public:
    using Handler = std::function<void(const KIVServerSentEvent&)>;
    explicit KIVServerSentEvents(Handler onEvent);

    // Feeds the next bytes of the stream; complete events go to the handler.
    void feed(const QByteArray& bytes);
    // The id a reconnection presents as Last-Event-ID ("" before any).
    const QString& lastEventID() const { return m_lastEventID; }
    // A new connection: a half-read line or event of the old one is dropped; the id is kept.
    void restart();
    // Bytes received since the last restart, comments included: the connection is alive.
    qint64 received() const { return m_received; }

private:
    void line(QByteArrayView text);
    void dispatch();

    Handler m_onEvent;
    QByteArray m_pending;        // an unfinished line
    bool m_afterCarriageReturn = false;
    bool m_started = false;      // a byte-order mark is skipped only at the very start
    QString m_lastEventID;
    QString m_type;
    QString m_data;
    bool m_hasData = false;
    qint64 m_received = 0;
    std::vector<KIVServerSentEvent> m_ready;
};

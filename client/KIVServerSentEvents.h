#pragma once
// Reads a text/event-stream as it arrives, in pieces of any size: fields, comments, line ends
// of every kind, and events dispatched at each blank line. Each byte is looked at once, and what
// a stream may make it hold is bounded: a line, an event's data, its type and the last event id.
// A stream past a bound is broken: the parser reads nothing more until it is restarted.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

struct KIVServerSentEvent {
    QString id;   // the stream's last event id when this event was dispatched
    QString type; // "message" unless the event names its own
    QString data; // data lines joined by "\n"
};

class KIVServerSentEvents {
public:
    struct Limits {
        // The largest event the server sends legitimately is a post of 10000 characters as JSON
        // (some tens of KB): these leave ample room.
        qsizetype lineBytes = 1 << 20;
        qsizetype dataBytes = 1 << 20;
        qsizetype typeBytes = 256;
        qsizetype idBytes = 1024;
    };

    using Handler = std::function<void(const KIVServerSentEvent&)>;
    explicit KIVServerSentEvents(Handler onEvent);
    KIVServerSentEvents(Handler onEvent, Limits limits);

    // Feeds the next bytes of the stream; complete events go to the handler. False once the
    // stream has broken a bound (then nothing more is read).
    bool feed(QByteArrayView bytes);
    bool broken() const { return m_broken; }
    // The id a reconnection presents as Last-Event-ID ("" before any).
    const QString& lastEventID() const { return m_lastEventID; }
    // A new connection: a half-read line or event of the old one is dropped; the id is kept.
    void restart();
    // Bytes received since the last restart, comments included: the connection is alive.
    qint64 received() const { return m_received; }

private:
    bool scan(QByteArrayView bytes);
    void line(QByteArrayView text);
    void dispatch();
    void breakStream();

    Handler m_onEvent;
    Limits m_limits;
    QByteArray m_head;    // the first bytes, while they may still be a byte-order mark
    QByteArray m_pending; // the start of an unfinished line
    bool m_afterCarriageReturn = false;
    bool m_started = false; // a byte-order mark is skipped only at the very start
    bool m_broken = false;
    QString m_lastEventID;
    QString m_idBuffer; // the id named by the event being read
    QString m_type;
    QString m_data;
    qsizetype m_dataBytes = 0;
    bool m_hasData = false;
    qint64 m_received = 0;
    std::vector<KIVServerSentEvent> m_ready;
};

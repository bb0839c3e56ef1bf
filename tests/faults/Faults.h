#pragma once
// Every way a request can go wrong, and the text a person is shown for it.

#include "KIVTestServer.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

namespace faults {

enum class Kind {
    refused,   // nothing listens on the port any more
    untrusted, // an impostor with a certificate the client does not trust
    dropped,   // the connection closes halfway through the reply's body
    silent,    // the reply never comes; the client's time-out ends it
    emptyBody, // 2xx, no body at all
    truncated, // 2xx, the first half of the good body
    notJSON,   // 2xx, an HTML page
    huge,      // 2xx, 20 MB: a valid object whose only key is unknown
    bomb,      // 2xx, the same 20 MB of one repeated letter: it compresses a thousandfold on the wire
    status,    // an error status with a JSON error body
};

struct Fault {
    QString name;
    Kind kind;
    int status = 0;
    QByteArray errorBody;
    QString text; // for status faults: the line the table gives
};

inline const QString checkDetails = QStringLiteral("Check your details and try again.");
inline const QString signInAgain = QStringLiteral("Sign-in failed or your session has ended. Please sign in again.");
inline const QString unavailableHere = QStringLiteral(
    "This service is temporarily unavailable. Your unsent content is kept here.");

inline QList<Fault> all()
{
    const QByteArray someCode = R"({"error":"request_refused"})";
    return {
        {QStringLiteral("connection refused"), Kind::refused},
        {QStringLiteral("untrusted certificate"), Kind::untrusted},
        {QStringLiteral("dropped mid-reply"), Kind::dropped},
        {QStringLiteral("never answered"), Kind::silent},
        {QStringLiteral("2xx empty body"), Kind::emptyBody},
        {QStringLiteral("2xx truncated body"), Kind::truncated},
        {QStringLiteral("2xx non-JSON body"), Kind::notJSON},
        {QStringLiteral("2xx 20 MB body"), Kind::huge},
        {QStringLiteral("2xx 20 MB compressible body"), Kind::bomb},
        {QStringLiteral("400"), Kind::status, 400, someCode, checkDetails},
        {QStringLiteral("401"), Kind::status, 401, "", signInAgain},
        {QStringLiteral("403"), Kind::status, 403, someCode, checkDetails},
        {QStringLiteral("404"), Kind::status, 404, R"({"error":"not_found"})",
         QStringLiteral("This service is not available on the server yet.")},
        {QStringLiteral("409"), Kind::status, 409, someCode, QStringLiteral("This Kiv ID or email is already in use.")},
        {QStringLiteral("422"), Kind::status, 422, someCode, checkDetails},
        {QStringLiteral("429"), Kind::status, 429, R"({"error":"rate_limited"})",
         QStringLiteral("Too many requests. Please wait before trying again.")},
        {QStringLiteral("500"), Kind::status, 500, someCode, unavailableHere},
        {QStringLiteral("503"), Kind::status, 503, "<html><body>Maintenance</body></html>", unavailableHere},
        {QStringLiteral("otp_expired"), Kind::status, 400, R"({"error":"otp_expired"})",
         QStringLiteral("This code has expired. Request a new code.")},
        {QStringLiteral("otp_invalid"), Kind::status, 409, R"({"error":"otp_invalid"})",
         QStringLiteral("This code is not valid. Check the code and try again.")},
    };
}

inline bool isConnectionFault(Kind kind)
{
    return kind == Kind::refused || kind == Kind::untrusted;
}

// Random letters: 20 MB that really cross the wire.
inline QByteArray hugeObject()
{
    static const QByteArray body = [] {
        QByteArray noise(15 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(8);
        generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        return "{\"padding\":\"" + noise.toBase64() + "\"}";
    }();
    return body;
}

// One letter repeated: gzip turns it into a few kilobytes, which the client must still refuse
// to blow up into 20 MB without saying so.
inline QByteArray bombObject()
{
    static const QByteArray body = "{\"padding\":\"" + QByteArray(20 * 1024 * 1024, 'x') + "\"}";
    return body;
}

// The scripted reply that carries a fault over one target whose good reply is `good`.
inline KIVScriptedReply replyFor(const Fault& fault, const KIVScriptedReply& good)
{
    switch (fault.kind) {
    case Kind::dropped: {
        KIVScriptedReply reply = good;
        reply.dropMidBody = true;
        return reply;
    }
    case Kind::silent:
        return {.neverAnswer = true};
    case Kind::emptyBody:
        return {.status = 200, .body = ""};
    case Kind::truncated:
        return {.status = 200, .body = good.body.left(good.body.size() / 2)};
    case Kind::notJSON:
        return {.status = 200, .body = "<html><body>Welcome</body></html>", .contentType = "text/html"};
    case Kind::huge:
        // Sent as it is: labelled JSON, the test server would gzip it, which alone takes longer than a time-out.
        return {.status = 200, .body = hugeObject(), .contentType = "application/octet-stream"};
    case Kind::bomb:
        return {.status = 200, .body = bombObject()};
    case Kind::status:
        return {.status = fault.status,
                .body = fault.errorBody,
                .contentType = fault.errorBody.startsWith('<') ? "text/html" : "application/json"};
    case Kind::refused:
    case Kind::untrusted:
        break;
    }
    return good;
}

inline QString unreadable(const QString& detail)
{
    return QStringLiteral("The server's reply could not be read: ") + detail;
}

} // namespace faults

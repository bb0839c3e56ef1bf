/*
 * Sets up the log categories and turns requests and errors into text fit for a log line. A URL
 * keeps its shape with ids and query values masked. An error is sorted by its dynamic type into a
 * fixed phrase, with at most a status number or Qt's name for the network error added.
 */
#include "client/KIVLogging.h"

#include "client/KIVErrors.h"

#include <QMetaEnum>
#include <QStringList>
#include <QUrl>

// QtFatalMsg as the threshold leaves debug, info, warning and critical all off until a rule
// enables them: the app writes no log of its own accord.
Q_LOGGING_CATEGORY(kivNetwork, "kiv.network", QtFatalMsg)
Q_LOGGING_CATEGORY(kivSession, "kiv.session", QtFatalMsg)
Q_LOGGING_CATEGORY(kivCredentials, "kiv.credentials", QtFatalMsg)
Q_LOGGING_CATEGORY(kivScreens, "kiv.screens", QtFatalMsg)

QString kivLogPath(const QUrl& url)
{
    static const QStringList collections{QStringLiteral("conversations"), QStringLiteral("users"),
                                         QStringLiteral("posts")};
    // Split while still encoded: a %2F inside an id stays in its segment instead of cutting it in
    // two and leaving the tail unmasked. /conversations/42/messages gives "", conversations, 42
    // and messages, and only 42 is replaced.
    QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (qsizetype i = 1; i < segments.size(); ++i) {
        if (collections.contains(segments[i - 1]) && !segments[i].isEmpty())
            segments[i] = QStringLiteral("{id}");
    }
    QString path = segments.join(QLatin1Char('/'));
    if (!url.hasQuery())
        return path;
    // Names are the app's own; values may be what the user typed (the feed's search).
    QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // An item without "=" is masked whole, since nothing tells whether it is a name or a
        // value: q=tea&x becomes q=…&….
        item = equals < 0 ? QStringLiteral("…") : item.left(equals) + QStringLiteral("=…");
    }
    return path + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

QString kivLogFailure(const std::exception& error)
{
    // Descriptions are left out: Qt's transport texts can hold the whole URL with its query.
    if (auto service = dynamic_cast<const KIVServiceError*>(&error)) {
        if (service->kind() == KIVServiceError::Kind::http)
            return QStringLiteral("http %1").arg(service->status());
        return QStringLiteral("refused by the client");
    }
    if (auto transport = dynamic_cast<const KIVTransportError*>(&error)) {
        // Asked before the code, so that a cancelled request is not logged as a transport error.
        if (transport->isCancellation())
            return QStringLiteral("cancelled");
        if (transport->code() == QNetworkReply::TimeoutError)
            return QStringLiteral("time-out");
        // valueToKey gives null for a number the enum does not name; the text then ends in
        // "error".
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(transport->code());
        return QStringLiteral("transport ") + (name ? QLatin1String(name) : QLatin1String("error"));
    }
    if (auto url = dynamic_cast<const KIVURLError*>(&error))
        return url->code() == KIVURLError::Code::badURL ? QStringLiteral("address outside the server")
                                                        : QStringLiteral("not an HTTP reply");
    if (dynamic_cast<const KIVDecodingError*>(&error))
        return QStringLiteral("reply not readable");
    if (dynamic_cast<const KIVEncodingError*>(&error))
        return QStringLiteral("request not encodable");
    return QStringLiteral("unexpected failure");
}

QString kivLogFailure(std::exception_ptr error)
{
    // The pointer must hold an exception, as rethrow_exception requires. Catching by reference
    // keeps the dynamic type that the casts above depend on.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return kivLogFailure(e);
    } catch (...) {
        return QStringLiteral("unexpected failure");
    }
}

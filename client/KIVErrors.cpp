/*
 * Turns failures into exceptions that carry a text to show. The constructors settle that text
 * once, from the status, server code or enumerator, and hand it to the KIVError base.
 * kivDescribe() and kivIsCancellation() then let a caller holding an exception or an exception_ptr
 * get the text, or tell a cancelled request apart, without knowing the concrete type.
 */
#include "client/KIVErrors.h"

#include <QCoreApplication>

// m_utf8 is built from the member because the parameter has already been moved from; m_description
// must therefore be declared before it.
KIVError::KIVError(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toStdString())
{
}

// The base is initialised first, so describe() reads code before it is moved into m_code.
KIVServiceError::KIVServiceError(Kind kind, int status, QString code, QString message)
    : KIVError(describe(kind, status, code, message))
    , m_kind(kind)
    , m_status(status)
    , m_code(std::move(code))
{
}

KIVServiceError KIVServiceError::http(int status, QString code)
{
    return KIVServiceError(Kind::http, status, std::move(code), {});
}

KIVServiceError KIVServiceError::unavailable(QString message)
{
    return KIVServiceError(Kind::unavailable, 0, {}, std::move(message));
}

QString KIVServiceError::describe(Kind kind, int status, const QString& code, const QString& message)
{
    if (kind == Kind::unavailable)
        return message;
    // The server code is tested before the status: otp_expired sent with 401 gives the
    // expired-code text, not the one about signing in again.
    if (code == QLatin1String("otp_expired"))
        return tr("This code has expired. Request a new code.");
    if (code == QLatin1String("otp_invalid"))
        return tr("This code is not valid. Check the code and try again.");
    switch (status) {
    case 401:
        return tr("Sign-in failed or your session has ended. Please sign in again.");
    case 409:
        return tr("This Kiv ID or email is already in use.");
    case 429:
        return tr("Too many requests. Please wait before trying again.");
    case 404:
        return tr("This service is not available on the server yet.");
    default:
        break;
    }
    // 503 lands here, while 400 and 422 go on to the last text.
    if (status >= 500)
        return tr("This service is temporarily unavailable. Your unsent content is kept here.");
    return tr("Check your details and try again.");
}

KIVTransportError::KIVTransportError(QNetworkReply::NetworkError code, QString description, bool cancelled)
    : KIVError(std::move(description))
    , m_code(code)
    , m_cancelled(cancelled)
{
}

KIVTransportError KIVTransportError::cancellation()
{
    // Qt's own words for an aborted reply, untranslated like every other transport text of Qt.
    return KIVTransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"), true);
}

KIVTransportError KIVTransportError::timeout()
{
    return KIVTransportError(QNetworkReply::TimeoutError,
                             QCoreApplication::translate("KIVTransportError", "The request timed out."), false);
}

static QString urlErrorText(KIVURLError::Code code)
{
    // There is no default label, so a compiler can warn about an enumerator without a text; the
    // empty string covers values outside the enum.
    switch (code) {
    case KIVURLError::Code::badURL:
        return QCoreApplication::translate("KIVURLError", "The request's address is not valid for this server.");
    case KIVURLError::Code::badServerResponse:
        return QCoreApplication::translate("KIVURLError", "The server sent a reply that is not a valid HTTP response.");
    }
    return {};
}

KIVURLError::KIVURLError(Code code)
    : KIVError(urlErrorText(code))
    , m_code(code)
{
}

QString kivDescribe(const std::exception& error)
{
    if (auto kiv = dynamic_cast<const KIVError*>(&error))
        return kiv->description();
    return QString::fromUtf8(error.what());
}

QString kivDescribe(std::exception_ptr error)
{
    try {
        // An exception_ptr can only be looked into by rethrowing it. Rethrowing a null one is
        // undefined behaviour, so callers must pass a captured exception.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return kivDescribe(e);
    } catch (...) {
        return QCoreApplication::translate("KIVError", "An unexpected error occurred.");
    }
}

bool kivIsCancellation(const std::exception& error)
{
    auto kiv = dynamic_cast<const KIVError*>(&error);
    return kiv && kiv->isCancellation();
}

bool kivIsCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return kivIsCancellation(e);
    } catch (...) {
        // A thrown value that is not a std::exception counts as an ordinary failure.
        return false;
    }
}

#pragma once
// Every failure an operation can end with, and the one function that turns any of them
// into the text a person reads.

#include <QCoreApplication>
#include <QNetworkReply>
#include <QString>
#include <exception>
#include <string>

// Base of all failures raised by the client; carries its user-facing description.
class KIVError : public std::exception {
public:
    explicit KIVError(QString description);
    const char* what() const noexcept override { return m_utf8.c_str(); }
    const QString& description() const { return m_description; }
    virtual bool isCancellation() const { return false; }

private:
    QString m_description;
    std::string m_utf8;
};

// A failure that the server reported (http) or a refusal made by the client itself (unavailable).
class KIVServiceError : public KIVError {
    Q_DECLARE_TR_FUNCTIONS(KIVServiceError)

public:
    enum class Kind { http, unavailable };

    static KIVServiceError http(int status, QString code);
    static KIVServiceError unavailable(QString message);

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QString& code() const { return m_code; }

    // The table of user-facing texts; the error code decides only for the two code rows.
    static QString describe(Kind kind, int status, const QString& code, const QString& message);

private:
    KIVServiceError(Kind kind, int status, QString code, QString message);
    Kind m_kind;
    int m_status = 0;
    QString m_code;
};

// The request could not be carried out on the network (no connection, TLS, time-out, cancellation).
class KIVTransportError : public KIVError {
public:
    KIVTransportError(QNetworkReply::NetworkError code, QString description, bool cancelled);
    QNetworkReply::NetworkError code() const { return m_code; }
    bool isCancellation() const override { return m_cancelled; }
    static KIVTransportError cancellation();
    static KIVTransportError timeout();

private:
    QNetworkReply::NetworkError m_code;
    bool m_cancelled;
};

// The path did not form an address on the configured server, or the reply was not HTTP.
class KIVURLError : public KIVError {
public:
    enum class Code { badURL, badServerResponse };
    explicit KIVURLError(Code code);
    Code code() const { return m_code; }

private:
    Code m_code;
};

// A reply (or request body) that does not fit its record.
class KIVDecodingError : public KIVError {
public:
    using KIVError::KIVError;
};

class KIVEncodingError : public KIVError {
public:
    using KIVError::KIVError;
};

// The user-facing description of any failure.
QString kivDescribe(const std::exception& error);
QString kivDescribe(std::exception_ptr error);
bool kivIsCancellation(const std::exception& error);
bool kivIsCancellation(std::exception_ptr error);

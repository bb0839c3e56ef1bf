#pragma once
// A scriptable HTTPS server on 127.0.0.1 for tests: real TLS with the build's test CA,
// scripted replies per method and target, and every request recorded.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

struct KIVScriptedReply {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    int delayMs = 0;          // wait before answering
    bool dropMidBody = false; // send the headers and half of the body, then close the connection
    bool neverAnswer = false; // hold the request until the server stops
    bool stream = false;      // keep answering in chunks: whatever push() sends, until closeStreams()
    QByteArray repeat;        // with `stream`: these bytes over and over, as fast as the client reads them
};

struct KIVRecordedRequest {
    QByteArray method;
    QString target;                       // path and query exactly as received
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

class KIVTestServer {
public:
    enum class Certificate { trusted, untrusted, otherHost };
    // port 0: the system picks one. A given port lets a test put another server where one stopped.
    explicit KIVTestServer(Certificate certificate = Certificate::trusted, int port = 0);
    ~KIVTestServer();
    KIVTestServer(const KIVTestServer&) = delete;
    KIVTestServer& operator=(const KIVTestServer&) = delete;

    // Stops listening and closes every connection; later connections to the port are refused.
    void stop();

    QUrl baseURL() const; // https://127.0.0.1:<port>
    int port() const;

    // The reply for method + target (path with query, as sent). Unscripted: 404 {"error":"not_found"}.
    void on(const QByteArray& method, const QString& target, KIVScriptedReply reply);
    // Replies in turn, one per request; the last one repeats.
    void onSequence(const QByteArray& method, const QString& target, std::vector<KIVScriptedReply> replies);

    std::vector<KIVRecordedRequest> requests() const;
    std::vector<KIVRecordedRequest> requests(const QByteArray& method, const QString& target) const;
    int count(const QByteArray& method, const QString& target) const;

    // Streams (replies scripted with `stream`): the number open on a target, bytes sent to every
    // open one, and ending them all (the client sees the connection end).
    int openStreams(const QString& target) const;
    void push(const QString& target, const QByteArray& bytes);
    void closeStreams();
    void clearRequests();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

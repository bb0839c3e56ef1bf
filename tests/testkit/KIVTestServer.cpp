/*
 * Serves scripted replies over HTTPS from a cpp-httplib server on a thread of its own. A request
 * that reaches the handler is recorded, matched by method and target to its script, and answered
 * whole, late, by half, as a stream or not until the stop. Tests call in from their own thread, so
 * scripts, records and open streams share one mutex, and one condition variable wakes the handlers
 * that wait for a push, a close or the stop.
 */
#include "KIVTestServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <algorithm>
#include <thread>

// One streaming reply, shared by the list in Impl and the callbacks of its response, so it lives
// until the last of them lets go. Impl::mutex guards chunks and closed; target is set before the
// stream is listed and stays the same.
struct Stream {
    QString target;
    std::deque<std::string> chunks;
    bool closed = false;
};

struct KIVTestServer::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    // Guards stopping, scripts, recorded, streams and the contents of each Stream. It is not
    // recursive, so take() and pause() must be called without holding it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::pair<QByteArray, QString>, std::vector<KIVScriptedReply>> scripts;
    std::vector<KIVRecordedRequest> recorded;
    std::vector<std::shared_ptr<Stream>> streams;

    KIVScriptedReply take(const QByteArray& method, const QString& target)
    {
        std::lock_guard lock(mutex);
        auto it = scripts.find({method, target});
        if (it == scripts.end() || it->second.empty())
            return KIVScriptedReply{404, R"({"error":"not_found"})"};
        KIVScriptedReply reply = it->second.front();
        // The last reply stays in place and so repeats: of replies A and B, the first request gets
        // A, the second B, and the third B again.
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
        return reply;
    }

    // Waits up to `ms` (or until the server stops); false when stopping.
    bool pause(int ms)
    {
        std::unique_lock lock(mutex);
        // wait_for returns whether stopping is set, hence the negation. A push() or closeStreams()
        // does not shorten the pause, because the predicate looks at stopping alone.
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    void handle(const httplib::Request& request, httplib::Response& response)
    {
        KIVRecordedRequest record;
        record.method = QByteArray::fromStdString(request.method);
        record.target = QString::fromStdString(request.target);
        for (const auto& [name, value] : request.headers)
            record.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        record.body = QByteArray::fromStdString(request.body);
        {
            // Recorded before any waiting, so a test can see the request while its reply is still
            // delayed or withheld.
            std::lock_guard lock(mutex);
            recorded.push_back(record);
        }

        const KIVScriptedReply reply = take(record.method, record.target);
        if (reply.neverAnswer) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping; });
            response.status = 503;
            return;
        }
        if (reply.delayMs > 0 && !pause(reply.delayMs))
            return;
        response.status = reply.status;
        if (reply.stream) {
            auto stream = std::make_shared<Stream>();
            stream->target = record.target;
            {
                std::lock_guard lock(mutex);
                streams.push_back(stream);
            }
            response.set_header("Cache-Control", "no-store");
            response.set_chunked_content_provider(
                reply.contentType.toStdString(),
                [this, stream, repeat = reply.repeat.toStdString()](size_t, httplib::DataSink& sink) {
                    if (!repeat.empty()) {
                        {
                            std::lock_guard lock(mutex);
                            if (stopping || stream->closed)
                                return false;
                        }
                        return sink.write(repeat.data(), repeat.size()) && sink.is_writable();
                    }
                    std::unique_lock lock(mutex);
                    // Wakes at least every 100 ms even when nothing is pushed, so that
                    // is_writable() below gets to notice a client that has gone away.
                    wake.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return stopping || stream->closed || !stream->chunks.empty(); });
                    if (stopping || stream->closed)
                        return false;
                    while (!stream->chunks.empty()) {
                        const std::string chunk = std::move(stream->chunks.front());
                        stream->chunks.pop_front();
                        // Written without the lock, since a slow client would otherwise block
                        // push(), the other handlers and the test. Chunks may arrive meanwhile, so
                        // the queue is checked again after relocking.
                        lock.unlock();
                        if (!sink.write(chunk.data(), chunk.size()))
                            return false;
                        lock.lock();
                    }
                    return sink.is_writable();
                },
                [this, stream](bool) {
                    std::lock_guard lock(mutex);
                    stream->closed = true;
                    std::erase(streams, stream);
                });
            return;
        }
        if (reply.dropMidBody) {
            auto body = std::make_shared<std::string>(reply.body.toStdString());
            // The full size is announced but only half is written: a body of 10 bytes promises 10
            // and delivers 5.
            response.set_content_provider(body->size(), reply.contentType.toStdString(),
                                          [body](size_t, size_t, httplib::DataSink& sink) {
                                              sink.write(body->data(), body->size() / 2);
                                              return false; // closes the connection mid-body
                                          });
            return;
        }
        response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

KIVTestServer::KIVTestServer(Certificate certificate, int port)
    : d(std::make_unique<Impl>())
{
    switch (certificate) {
    case Certificate::trusted:
        d->server = std::make_unique<httplib::SSLServer>(KIV_TEST_SERVER_CERT, KIV_TEST_SERVER_KEY);
        break;
    case Certificate::untrusted:
        d->server = std::make_unique<httplib::SSLServer>(KIV_UNTRUSTED_SERVER_CERT, KIV_UNTRUSTED_SERVER_KEY);
        break;
    case Certificate::otherHost:
        d->server = std::make_unique<httplib::SSLServer>(KIV_OTHER_HOST_SERVER_CERT, KIV_OTHER_HOST_SERVER_KEY);
        break;
    }
    auto handler = [impl = d.get()](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response);
    };
    d->server->set_tcp_nodelay(true);
    // cpp-httplib compresses Brotli at its slowest quality (about 1 MB/s), which would swamp the
    // client's own time in every figure taken against this server: gzip is used instead.
    d->server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Headers&>(request.headers);
        const auto offered = headers.find("Accept-Encoding");
        if (offered != headers.end() && offered->second.find("br") != std::string::npos) {
            // Worked out before the erase, which invalidates the iterator. An offer of "gzip, br"
            // becomes "gzip"; "br" alone leaves no header, so the reply goes out uncompressed.
            const bool gzip = offered->second.find("gzip") != std::string::npos;
            headers.erase(offered);
            if (gzip)
                headers.emplace("Accept-Encoding", "gzip");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    d->server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
    // SO_REUSEADDR only: connections left in TIME_WAIT by a listener with SO_REUSEPORT keep the
    // port from a later kivd, which (rightly) does not share its port.
    d->server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        d->port = d->server->bind_to_any_port("127.0.0.1");
    } else {
        d->port = port;
        // The port may still be closing after its last server stopped.
        for (int attempt = 0; attempt < 200 && !d->server->bind_to_port("127.0.0.1", port); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The socket is bound before the thread starts, so the port is already known. The constructor
    // then returns only once the server runs, because httplib's stop() has no effect on one that
    // is not running yet.
    d->thread = std::thread([server = d->server.get()] { server->listen_after_bind(); });
    while (!d->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

KIVTestServer::~KIVTestServer()
{
    stop();
}

void KIVTestServer::stop()
{
    // A second call, such as the destructor's after an explicit stop(), finds the thread already
    // joined and does nothing.
    if (!d->thread.joinable())
        return;
    {
        // Handlers held by neverAnswer wait for this flag alone, and the server's thread waits for
        // its workers, so join() would hang if the flag were not raised first. Setting it under
        // the mutex keeps a handler that is just about to wait from missing it.
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->server->stop();
    d->thread.join();
}

QUrl KIVTestServer::baseURL() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(d->port));
}

int KIVTestServer::port() const
{
    return d->port;
}

void KIVTestServer::on(const QByteArray& method, const QString& target, KIVScriptedReply reply)
{
    onSequence(method, target, {std::move(reply)});
}

void KIVTestServer::onSequence(const QByteArray& method, const QString& target, std::vector<KIVScriptedReply> replies)
{
    std::lock_guard lock(d->mutex);
    d->scripts[{method, target}] = std::move(replies);
}

std::vector<KIVRecordedRequest> KIVTestServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->recorded;
}

std::vector<KIVRecordedRequest> KIVTestServer::requests(const QByteArray& method, const QString& target) const
{
    std::vector<KIVRecordedRequest> matching;
    // No lock is taken here: requests() locks for itself and returns a copy.
    for (auto& request : requests())
        if (request.method == method && request.target == target)
            matching.push_back(request);
    return matching;
}

int KIVTestServer::count(const QByteArray& method, const QString& target) const
{
    return int(requests(method, target).size());
}

int KIVTestServer::openStreams(const QString& target) const
{
    std::lock_guard lock(d->mutex);
    // closeStreams() marks streams before their responses end and leave the list, so the flag is
    // checked too.
    return int(std::count_if(d->streams.begin(), d->streams.end(),
                             [&](const auto& stream) { return stream->target == target && !stream->closed; }));
}

void KIVTestServer::push(const QString& target, const QByteArray& bytes)
{
    {
        std::lock_guard lock(d->mutex);
        // Only streams already listed get the bytes; with none open on the target they are
        // dropped, so a test should wait for openStreams() before pushing.
        for (const auto& stream : d->streams) {
            if (stream->target == target)
                stream->chunks.push_back(bytes.toStdString());
        }
    }
    d->wake.notify_all();
}

void KIVTestServer::closeStreams()
{
    {
        std::lock_guard lock(d->mutex);
        // The provider looks at closed before its queue, so chunks pushed just before this may go
        // unsent.
        for (const auto& stream : d->streams)
            stream->closed = true;
    }
    d->wake.notify_all();
}

void KIVTestServer::clearRequests()
{
    // Scripts are left alone: a sequence goes on from where it stood.
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
}

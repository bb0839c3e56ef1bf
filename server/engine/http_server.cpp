// The HTTPS engine: Boost.Beast on Asio, C++20 coroutines, one strand per connection.
#include "engine/http_server.h"

#include "engine/proxy_header.h"
#include "engine/tls_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <openssl/ssl.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace kivd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t stream_batch_bytes = 64 * 1024;  // a stream's unsent bytes, at most
constexpr std::size_t bytes_per_second = 64 * 1024;    // the slowest pace a transfer may keep

std::chrono::seconds at_slowest_pace(std::size_t bytes) {
  return std::chrono::seconds(bytes / bytes_per_second);
}

// The reply's body as gzip, for clients that accept it; empty when it cannot be made.
std::string gzip(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

bool accepts_gzip(const http::request<http::string_body>& head) {
  const auto offered = head[http::field::accept_encoding];
  return offered.find("gzip") != beast::string_view::npos;
}

// Runs `work` on the pool and resumes the awaiting coroutine on its own executor.
template <typename Work>
awaitable<void> on_pool(asio::thread_pool& pool, Work work) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&pool](auto handler, Work work) {
        asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
          work();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, std::move(handler));
        });
      },
      asio::use_awaitable, std::move(work));
}

// The head of a reply: its status, content type and the handler's headers.
template <typename Body>
http::response<Body> reply_for(const Response& response, unsigned version) {
  http::response<Body> reply{static_cast<http::status>(response.status), version};
  if (!response.content_type.empty()) reply.set(http::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) reply.insert(name, value);
  return reply;
}

// A request that is not HTTP (as opposed to one cut short, or one that came too late).
bool malformed(const beast::error_code& error) {
  return error.category() == http::make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

// Valid UTF-8 without U+0000: what a decoded path or query may hold. SQLite would store other
// bytes as they are and PostgreSQL refuse them, so they are refused here, alike for both.
bool clean_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = static_cast<std::int32_t>(text.size());  // bounded by the target's limit
  for (std::int32_t at = 0; at < size;) {
    UChar32 scalar = 0;
    U8_NEXT(bytes, at, size, scalar);
    if (scalar <= 0) return false;  // U+0000, or a sequence that is not UTF-8
  }
  return true;
}

bool clean_request(const Request& request) {
  return clean_text(request.path) &&
         std::all_of(request.params.begin(), request.params.end(), [](const auto& param) {
           return clean_text(param.first) && clean_text(param.second);
         });
}

// One client, one address: an IPv4 client on an IPv6 socket counts as its IPv4 address.
asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

// Runs a route's handler; a failure that escaped it is logged and answered 500.
void run_handler(const Handler& handler, const Request& request, Response& response) {
  try {
    handler(request, response);
  } catch (const std::exception& failure) {
    log_failure(request, failure.what());
    send_error(response, 500, "internal_error");
  }
}

}  // namespace

// Counts connections in all and per client address.
class Admissions {
 public:
  class Ticket {
   public:
    Ticket(Admissions& owner, std::string address) : owner_(&owner), address_(std::move(address)) {}
    Ticket(Ticket&& other) noexcept : owner_(other.owner_), address_(std::move(other.address_)) {
      other.owner_ = nullptr;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (owner_) owner_->release(address_);
    }
    // Empty until the client is known (a proxy's connection before its header).
    const std::string& address() const { return address_; }

   private:
    friend class Admissions;
    Admissions* owner_;
    std::string address_;
  };

  Admissions(std::size_t total, std::size_t per_address)
      : total_limit_(total), per_address_limit_(per_address) {}

  std::optional<Ticket> admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (total_ >= total_limit_ || !count_for(address)) return std::nullopt;
    ++total_;
    return Ticket(*this, address);
  }

  // A connection whose client is named later: counted in all at once, for an address by name().
  std::optional<Ticket> admit_unnamed() {
    std::lock_guard lock(mutex_);
    if (total_ >= total_limit_) return std::nullopt;
    ++total_;
    return Ticket(*this, {});
  }

  // Counts an unnamed ticket's connection for its client; false past that address's share.
  bool name(Ticket& ticket, const std::string& address) {
    std::lock_guard lock(mutex_);
    if (!ticket.address_.empty() || !count_for(address)) return false;
    ticket.address_ = address;
    return true;
  }

 private:
  // The caller holds the mutex.
  bool count_for(const std::string& address) {
    std::size_t& from_address = per_address_[address];
    if (from_address >= per_address_limit_) {
      if (from_address == 0) per_address_.erase(address);
      return false;
    }
    ++from_address;
    return true;
  }

  void release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --total_;
    if (address.empty()) return;
    auto count = per_address_.find(address);
    if (--count->second == 0) per_address_.erase(count);
  }

  const std::size_t total_limit_;
  const std::size_t per_address_limit_;
  std::mutex mutex_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> per_address_;
};

struct HttpServer::Impl {
  // A connection as the server's stop sees it; touched only on the connection's strand.
  struct Live {
    asio::any_io_executor strand;
    TlsSocket* stream = nullptr;
    bool waiting_for_request = false;
    bool ended = false;
  };

  Impl(const Router& router, ServerLimits limits, const std::string& cert_path,
       const std::string& key_path)
      : router(router),
        limits(limits),
        admissions(limits.max_connections, limits.max_connections_per_address),
        tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
        pool(static_cast<std::size_t>(std::max(1, limits.handler_threads))),
        io(std::max(1, limits.io_threads)),
        acceptor(io),
        signals(io, SIGINT, SIGTERM),
        stop_deadline(io) {
    SSL_CTX* context = tls.get();
    if (!context) throw std::runtime_error("cannot make a TLS context");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A peer that goes without a close_notify has simply hung up.
    SSL_CTX_set_options(
        context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_read_ahead(context, 1);  // a record and what follows it in one read
    // An idle connection (an event stream, mostly) gives back OpenSSL's record buffers.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(context, cert_path.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1)
      throw std::runtime_error("cannot use the certificate " + cert_path + " and key " + key_path);
  }

  awaitable<void> accept_loop();
  // A connection from a trusted proxy has its ticket named by the PROXY header it begins with.
  awaitable<void> serve(tcp::socket socket, Admissions::Ticket ticket, bool from_proxy);
  // The client that a proxy's connection is from, by the header it starts with: the proxy's own
  // address for its own connections (LOCAL); nothing when the header is missing or invalid, or
  // does not come by `deadline`. Reads the header's bytes and none after them.
  awaitable<std::optional<std::string>> read_proxy_header(tcp::socket& socket,
                                                          Clock::time_point deadline);
  // Serves requests until the connection ends or one of them opens a stream, which it returns.
  awaitable<std::unique_ptr<StreamBody>> serve_requests(TlsSocket& stream, Live& live,
                                                        const std::string& client_address);
  awaitable<void> serve_stream(TlsSocket& stream, StreamBody& body);
  awaitable<void> refuse(TlsSocket& stream, int status, unsigned version);
  void begin_stop();
  void ended_one();

  const Router& router;
  const ServerLimits limits;
  std::vector<asio::ip::address> trusted_proxies;  // set before run()
  Admissions admissions;
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> tls;
  asio::thread_pool pool;
  std::function<void()> on_stop;
  std::atomic<bool> stopping{false};
  std::mutex live_mutex;
  std::list<std::shared_ptr<Live>> live;  // every connection being served

  // Destroyed first: the coroutines it still holds refer to everything above.
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer stop_deadline;
};

awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    asio::any_io_executor strand = asio::make_strand(io);
    auto [error, socket] = co_await acceptor.async_accept(strand, nothrow);
    if (stopping) co_return;
    if (error) {
      if (error == asio::error::operation_aborted) co_return;
      // Out of file descriptors, mostly: let some connections end before trying again.
      asio::steady_timer pause(io, std::chrono::milliseconds(50));
      co_await pause.async_wait(nothrow);
      continue;
    }
    beast::error_code ignored;
    const auto peer = unmapped(socket.remote_endpoint(ignored).address());
    // A proxy's connection is counted in all now, and for its client once the header names it.
    const bool from_proxy =
        std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) != trusted_proxies.end();
    auto ticket = from_proxy ? admissions.admit_unnamed() : admissions.admit(peer.to_string());
    if (!ticket) continue;  // refused at once: the socket closes here
    asio::co_spawn(strand, serve(std::move(socket), std::move(*ticket), from_proxy),
                   [](std::exception_ptr failure) {
                     if (!failure) return;
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& error) {
                       std::fprintf(stderr, "kivd: connection failed: %s\n", error.what());
                     }
                   });
  }
}

awaitable<std::optional<std::string>> HttpServer::Impl::read_proxy_header(
    tcp::socket& socket, Clock::time_point deadline) {
  beast::error_code ignored;
  const auto own = unmapped(socket.remote_endpoint(ignored).address()).to_string();
  beast::tcp_stream timed(std::move(socket));  // a deadline for the raw reads; closes at it
  timed.expires_at(deadline);
  std::array<char, proxy_header_head_bytes + proxy_header_max_tail_bytes> bytes;
  std::size_t have = 0;
  ProxyHeader header = parse_proxy_header({});
  // Two reads at most: the fixed part, which gives the length, then the rest. Exactly the
  // header's bytes, so that the TLS handshake after it starts where it should.
  while (header.kind == ProxyHeader::Kind::incomplete) {
    auto [error, size] = co_await asio::async_read(
        timed, asio::buffer(bytes.data() + have, header.size - have), nothrow);
    if (error) co_return std::nullopt;
    have += size;
    header = parse_proxy_header(std::string_view(bytes.data(), have));
  }
  socket = timed.release_socket();
  if (header.kind == ProxyHeader::Kind::local) co_return own;
  if (header.kind == ProxyHeader::Kind::proxied) co_return header.source;
  co_return std::nullopt;
}

// `ticket` keeps the connection counted for as long as this coroutine lives.
awaitable<void> HttpServer::Impl::serve(tcp::socket socket, Admissions::Ticket ticket,
                                        bool from_proxy) {
  // The proxy's header and the TLS handshake share the handshake's time.
  const auto handshake_deadline = Clock::now() + limits.handshake_timeout;
  if (from_proxy) {
    const auto client = co_await read_proxy_header(socket, handshake_deadline);
    // A proxy that says nothing valid is not believed; a client past its share is let go.
    if (!client || !admissions.name(ticket, *client)) co_return;
  }
  TlsSocket stream(std::move(socket), tls.get());
  auto entry = std::make_shared<Live>();
  entry->strand = co_await asio::this_coro::executor;
  entry->stream = &stream;
  std::list<std::shared_ptr<Live>>::iterator registered;
  {
    std::lock_guard lock(live_mutex);
    registered = live.insert(live.end(), entry);
  }
  beast::error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);  // small replies must not wait

  stream.expires_after(handshake_deadline - Clock::now());
  auto [handshake_error, none] = co_await stream.async_handshake(nothrow);
  if (!handshake_error && !stopping) {
    // The stream is served once the requests' state is gone: it may stay open for days.
    if (auto body = co_await serve_requests(stream, *entry, ticket.address()))
      co_await serve_stream(stream, *body);
  }

  entry->ended = true;
  stream.close();
  {
    std::lock_guard lock(live_mutex);
    live.erase(registered);
  }
  ended_one();
}

awaitable<std::unique_ptr<StreamBody>> HttpServer::Impl::serve_requests(
    TlsSocket& stream, Live& live, const std::string& client_address) {
  beast::flat_buffer buffer(limits.max_header_bytes + 64 * 1024);
  for (;;) {
    live.waiting_for_request = true;
    if (stopping) co_return nullptr;
    if (buffer.size() == 0) {
      stream.expires_after(limits.idle_timeout);
      auto [error, size] = co_await stream.async_read_some(buffer.prepare(4096), nothrow);
      if (error) co_return nullptr;
      buffer.commit(size);
    }

    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
    parser.body_limit(limits.max_body_bytes);
    stream.expires_after(limits.header_timeout);
    auto [head_error, head_size] =
        co_await http::async_read_header(stream, buffer, parser, nothrow);
    if (head_error == http::error::header_limit || head_error == http::error::buffer_overflow) {
      co_await refuse(stream, 431, 11);
      co_return nullptr;
    }
    if (head_error == http::error::body_limit) {
      co_await refuse(stream, 413, 11);
      co_return nullptr;
    }
    if (malformed(head_error)) {
      co_await refuse(stream, 400, 11);
      co_return nullptr;
    }
    if (head_error) co_return nullptr;  // the deadline, or the client hung up

    const auto& head = parser.get();
    const unsigned version = head.version();
    if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) >
        limits.max_header_fields) {
      co_await refuse(stream, 431, version);
      co_return nullptr;
    }
    if (head.target().size() > limits.max_target_bytes) {
      co_await refuse(stream, 414, version);
      co_return nullptr;
    }
    // Nothing here decompresses: a small compressed body could unpack to any size.
    if (head.count(http::field::content_encoding) != 0) {
      co_await refuse(stream, 415, version);
      co_return nullptr;
    }
    if (!parser.is_done()) {
      if (beast::iequals(head[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, version};
        stream.expires_after(limits.write_timeout);
        auto [continue_error, continue_size] = co_await http::async_write(stream, go_on, nothrow);
        if (continue_error) co_return nullptr;
      }
      const std::size_t expected =
          static_cast<std::size_t>(parser.content_length().value_or(limits.max_body_bytes));
      stream.expires_after(limits.header_timeout + at_slowest_pace(expected));
      auto [body_error, body_size] = co_await http::async_read(stream, buffer, parser, nothrow);
      if (body_error == http::error::body_limit) {
        co_await refuse(stream, 413, version);
        co_return nullptr;
      }
      if (malformed(body_error)) {
        co_await refuse(stream, 400, version);
        co_return nullptr;
      }
      if (body_error) co_return nullptr;
    }
    live.waiting_for_request = false;
    stream.expires_never();

    auto message = parser.release();
    const auto target = boost::urls::parse_origin_form(message.target());
    if (!target || message.method() == http::verb::unknown) {
      co_await refuse(stream, 400, version);
      co_return nullptr;
    }
    Request request;
    request.client_address = client_address;
    request.method = std::string(message.method_string());
    request.path = target->path();
    for (const auto& param : target->params()) request.params.emplace_back(param.key, param.value);
    request.headers.reserve(
        static_cast<std::size_t>(std::distance(message.begin(), message.end())));
    for (const auto& field : message)
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());

    Response response;
    if (!clean_request(request)) {
      send_error(response, 400, "invalid_request",
                 "The path and the query must be UTF-8 without U+0000.");
    } else if (const Router::Route* route = router.find(request)) {
      if (route->runs == Runs::at_once)
        run_handler(route->handler, request, response);
      else
        co_await on_pool(
            pool, [route, &request, &response] { run_handler(route->handler, request, response); });
    } else {
      send_error(response, 404, error_code_for_status(404));
    }
    if (limits.access_log)
      // Path only: query values (searches) and bodies stay out of the log.
      std::fprintf(stderr, "kivd: %s %s %s %d\n", client_address.c_str(),
                   loggable(request.method).c_str(), loggable(request.path).c_str(),
                   response.status);

    const bool head_only = message.method() == http::verb::head;
    const bool keep_alive = message.keep_alive() && !stopping;
    if (response.stream && !head_only) {
      auto reply = reply_for<http::empty_body>(response, version);
      reply.keep_alive(false);
      reply.chunked(true);
      http::response_serializer<http::empty_body> serializer{reply};
      stream.expires_after(limits.write_timeout);
      auto [write_error, written] = co_await http::async_write_header(stream, serializer, nothrow);
      if (write_error) co_return nullptr;
      stream.expires_never();  // the watch for a hang-up must not inherit the write's deadline
      co_return std::move(response.stream);
    }

    auto reply = reply_for<http::string_body>(response, version);
    if (!response.body.empty() && accepts_gzip(message)) {
      if (std::string packed = gzip(response.body); !packed.empty()) {
        response.body = std::move(packed);
        reply.set(http::field::content_encoding, "gzip");
      }
    }
    const std::size_t size = response.body.size();
    reply.body() = std::move(response.body);
    reply.keep_alive(keep_alive);
    reply.prepare_payload();
    stream.expires_after(limits.write_timeout + at_slowest_pace(size));
    http::response_serializer<http::string_body> serializer{reply};
    auto [write_error, written] =
        head_only ? co_await http::async_write_header(stream, serializer, nothrow)
                  : co_await http::async_write(stream, serializer, nothrow);
    if (write_error || !keep_alive) co_return nullptr;
  }
}

// Writes the body's parts as they come. The connection ends with the stream: the read that
// watched for a hang-up leaves it in no state to read a next request.
awaitable<void> HttpServer::Impl::serve_stream(TlsSocket& stream, StreamBody& body) {
  // Touched on the connection's strand only; shared with the wake-ups that may outlive the stream.
  struct Signal {
    explicit Signal(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    bool pending = false;  // woken while not waiting
    bool hung_up = false;
    char unexpected = 0;  // where the read that notices a hang-up puts what it reads
  };
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto signal = std::make_shared<Signal>(executor);
  body.on_wake([signal, executor] {
    asio::post(executor, [signal] {
      signal->pending = true;
      signal->timer.cancel();
    });
  });
  // A client sends nothing after its request on a stream: anything it does send, its hang-up or
  // a failure is the end. The read goes on beside the writes until then; it holds nothing of
  // this coroutine, so it may finish after the stream has.
  stream.async_read_some(asio::buffer(&signal->unexpected, 1),
                         [signal](beast::error_code, std::size_t) {
                           signal->hung_up = true;
                           signal->timer.cancel();
                         });
  auto write = [&](const auto& buffers) -> awaitable<bool> {
    stream.expires_after(limits.stream_write_timeout);  // a reader that stalls is cut
    auto [error, written] = co_await asio::async_write(stream, buffers, nothrow);
    stream.expires_never();
    co_return !error;
  };

  auto last_write = Clock::now();
  std::string out;
  for (;;) {
    if (signal->hung_up) break;
    out.clear();
    const StreamBody::Next next = body.take(out, stream_batch_bytes);
    if (next == StreamBody::Next::hang_up) break;
    if (!out.empty()) {
      if (!co_await write(http::make_chunk(asio::buffer(out)))) break;
      last_write = Clock::now();
      if (out.capacity() > 16 * 1024) std::string().swap(out);  // a burst's room is not kept
    }
    if (next == StreamBody::Next::more) continue;
    const auto remaining = body.ends_at - std::chrono::system_clock::now();
    if (next == StreamBody::Next::finish || remaining <= remaining.zero()) {
      co_await write(http::make_chunk_last());
      break;
    }
    const auto heartbeat_at = last_write + body.heartbeat_every;
    if (Clock::now() >= heartbeat_at) {
      if (!co_await write(http::make_chunk(asio::buffer(body.heartbeat)))) break;
      last_write = Clock::now();
      continue;
    }
    if (!signal->pending) {
      const auto ends_in = std::chrono::duration_cast<Clock::duration>(
          std::min<std::chrono::system_clock::duration>(remaining, std::chrono::hours(24)));
      signal->timer.expires_at(std::min(heartbeat_at, Clock::now() + ends_in));
      co_await signal->timer.async_wait(nothrow);
    }
    signal->pending = false;
  }
  stream.cancel();  // the read that watched for a hang-up
}

// Answers a request that will not be served, then closes without reading the rest of it first:
// the reply still reaches a client that goes on sending, since the connection lingers a moment.
awaitable<void> HttpServer::Impl::refuse(TlsSocket& stream, int status, unsigned version) {
  Response response;
  send_error(response, status, error_code_for_status(status));
  auto reply = reply_for<http::string_body>(response, version);
  reply.body() = std::move(response.body);
  reply.keep_alive(false);
  reply.prepare_payload();
  stream.expires_after(limits.write_timeout);
  auto [write_error, written] = co_await http::async_write(stream, reply, nothrow);
  if (write_error) co_return;
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(std::chrono::seconds(1));
  std::array<char, 16 * 1024> discard;
  for (std::size_t drained = 0; drained < 1024 * 1024;) {
    auto [error, size] = co_await stream.socket().async_read_some(asio::buffer(discard), nothrow);
    if (error) break;
    drained += size;
  }
}

void HttpServer::Impl::begin_stop() {
  if (stopping.exchange(true)) return;
  if (on_stop) on_stop();
  beast::error_code ignored;
  acceptor.close(ignored);
  std::lock_guard lock(live_mutex);
  for (const auto& entry : live) {
    asio::post(entry->strand, [entry] {
      if (!entry->ended && entry->waiting_for_request) entry->stream->cancel();
    });
  }
  if (live.empty()) io.stop();
  // Requests that do not finish in time are not waited for.
  stop_deadline.expires_after(std::chrono::seconds(10));
  stop_deadline.async_wait([this](beast::error_code error) {
    if (!error) io.stop();
  });
}

void HttpServer::Impl::ended_one() {
  if (!stopping) return;
  std::lock_guard lock(live_mutex);
  if (live.empty()) io.stop();
}

HttpServer::HttpServer(const Router& router, ServerLimits limits, const std::string& cert_path,
                       const std::string& key_path)
    : impl_(std::make_unique<Impl>(router, limits, cert_path, key_path)) {}

void HttpServer::trust_proxies(const std::vector<std::string>& addresses) {
  for (const auto& address : addresses)
    impl_->trusted_proxies.push_back(unmapped(asio::ip::make_address(address)));
}

HttpServer::~HttpServer() {
  impl_->io.stop();
  impl_->pool.join();
}

int HttpServer::listen(const std::string& host, int port) {
  const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host);
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  return acceptor.local_endpoint().port();
}

void HttpServer::run(std::function<void()> on_stop) {
  Impl& impl = *impl_;
  impl.on_stop = std::move(on_stop);
  impl.signals.async_wait([&impl](beast::error_code error, int signal) {
    if (error) return;
    std::fprintf(stderr, "kivd: stopping (signal %d)\n", signal);
    impl.begin_stop();
  });
  asio::co_spawn(impl.io, impl.accept_loop(), asio::detached);
  std::vector<std::thread> threads;
  for (int i = 1; i < impl.limits.io_threads; ++i) threads.emplace_back([&impl] { impl.io.run(); });
  impl.io.run();
  for (auto& thread : threads) thread.join();
  impl.pool.join();  // no handler still runs: the coroutines that wait for them can go
}

}  // namespace kivd

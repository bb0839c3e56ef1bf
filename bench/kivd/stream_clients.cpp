/*
 * Puts three kinds of load on kivd over TLS on loopback, each from threads that its object's
 * destructor ends and joins. IdleStreams opens its connections from several threads and then
 * leaves them to one epoll thread, while HeaderFlood writes from one thread per connection; both
 * go through open_tls with one SSL_CTX per object. RecipientStream runs a single httplib request
 * on a reader thread and hands its status and arrival times to waiting callers under a mutex and a
 * condition variable.
 */
#include "stream_clients.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <tuple>

namespace kivd_bench {

namespace {

int connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed (open-file limit?)");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

// Blocking reads and writes that give up: a server that accepts and then never answers (its
// workers all busy) must not hang the benchmark.
void set_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  // 3000 ms gives 3 s and 0 µs, 1500 ms would give 1 s and 500000 µs: tv_usec has to stay below a
  // million.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

SSL_CTX* client_context(const std::string& ca_file) {
  SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
  if (tls == nullptr || SSL_CTX_load_verify_locations(tls, ca_file.c_str(), nullptr) != 1) {
    // SSL_CTX_free accepts null, so one branch serves both failures.
    SSL_CTX_free(tls);
    throw std::runtime_error("cannot load " + ca_file);
  }
  SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, nullptr);
  return tls;
}

// A connected, handshaken TLS client on loopback; the caller owns both.
std::pair<int, SSL*> open_tls(SSL_CTX* tls, int port) {
  const int fd = connect_loopback(port);
  set_timeouts(fd, std::chrono::seconds(3));
  SSL* ssl = SSL_new(tls);
  SSL_set_fd(ssl, fd);
  // The socket connects by address, so the name is set here twice: for SNI, and for the check
  // against the certificate, which makes SSL_connect fail on a mismatch.
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  if (SSL_connect(ssl) != 1) {
    // SSL_set_fd leaves the descriptor with the caller, so freeing ssl does not close it.
    SSL_free(ssl);
    close(fd);
    throw std::runtime_error("TLS handshake failed");
  }
  return {fd, ssl};
}

}  // namespace

IdleStreams::IdleStreams(int port, const std::string& ca_file, const std::string& token, int count,
                         std::chrono::seconds deadline) {
  tls_ = client_context(ca_file);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  stop_ = eventfd(0, EFD_CLOEXEC);
  epoll_event stop_event{};
  stop_event.events = EPOLLIN;
  // Streams are tagged with their index in streams_, so this tag cannot be taken for one of them.
  stop_event.data.u64 = UINT64_MAX;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop_event);

  const std::string request =
      "GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token +
      "\r\nAccept: text/event-stream\r\n\r\n";
  // A server at its limit refuses every further stream; a few refusals in a row end the opening.
  // Several openers at once: each connection waits on a handshake and a head, mostly the server's.
  constexpr int failures_in_a_row = 10;
  constexpr int openers = 4;
  std::atomic<int> next{0};
  std::atomic<int> in_a_row{0};
  std::mutex opened;
  const auto until = Clock::now() + deadline;
  const auto open_streams = [&] {
    // Each index is handed out once. The limits are tested before an opening, not during it: when
    // the tenth failure in a row is counted, the other three openers may still be at work, so up
    // to 13 can fail in a row.
    for (int i = next++; i < count && in_a_row < failures_in_a_row && Clock::now() < until;
         i = next++) {
      int fd = -1;
      SSL* ssl = nullptr;
      try {
        std::tie(fd, ssl) = open_tls(tls_, port);
        if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) <= 0)
          throw std::runtime_error("request not sent");
        // The reply's head comes at once; the body stays open.
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
          const int read = SSL_read(ssl, buffer, sizeof buffer);
          if (read <= 0) throw std::runtime_error("closed or silent before its head");
          head.append(buffer, static_cast<std::size_t>(read));
        }
        if (head.rfind("HTTP/1.1 200", 0) != 0)
          throw std::runtime_error("refused: " + head.substr(0, head.find("\r\n")));
      } catch (const std::exception& failure) {
        // When open_tls throws it has already released its own, and both variables still hold
        // their initial values; only a failure after it leaves something to free.
        if (ssl != nullptr) SSL_free(ssl);
        if (fd >= 0) close(fd);
        std::lock_guard lock(opened);
        if (first_failure_.empty())
          first_failure_ = "stream " + std::to_string(i + 1) + ": " + failure.what();
        ++failed_;
        ++in_a_row;
        continue;
      }
      in_a_row = 0;
      // Only now, as the handshake and head above rely on blocking calls. In drain() a blocking
      // read on one quiet stream would hold up the others.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      std::lock_guard lock(opened);
      streams_.emplace_back(fd, ssl);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < openers; ++i) threads.emplace_back(open_streams);
  for (auto& thread : threads) thread.join();
  // With the openers joined, streams_ no longer changes, so the indices stay valid and drain() can
  // use them without the lock.
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, streams_[i].first, &event);
  }
  drainer_ = std::thread([this] { drain(); });
}

IdleStreams::~IdleStreams() {
  if (drainer_.joinable()) {
    // Wakes the drainer from its unlimited epoll_wait; it must be joined before the streams it
    // reads are freed.
    eventfd_write(stop_, 1);
    drainer_.join();
  }
  for (auto& [fd, ssl] : streams_) {
    SSL_free(ssl);
    close(fd);
  }
  if (stop_ >= 0) close(stop_);
  if (epoll_ >= 0) close(epoll_);
  SSL_CTX_free(tls_);
}

void IdleStreams::drain() {
  epoll_event ready[64];
  char buffer[4096];
  for (;;) {
    const int count = epoll_wait(epoll_, ready, 64, -1);
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.u64 == UINT64_MAX) return;
      auto& [fd, ssl] = streams_[ready[i].data.u64];
      // Read until WANT_READ: bytes already decrypted inside ssl would not make the socket
      // readable again.
      for (;;) {
        const int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read > 0) continue;
        if (SSL_get_error(ssl, read) != SSL_ERROR_WANT_READ) {
          // An ended connection stays readable and would wake epoll_wait without pause. The entry
          // stays in streams_, so opened() still counts it and the destructor frees it.
          epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
          ++ended_;
        }
        break;
      }
    }
  }
}

RecipientStream::RecipientStream(int port, const std::string& ca_file, const std::string& token)
    : client_("localhost", port) {
  client_.set_ca_cert_path(ca_file);
  client_.enable_server_certificate_verification(true);
  client_.set_read_timeout(60, 0);
  const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  reader_ = std::thread([this, headers] {
    client_.Get(
        "/v1/events", headers,
        [this](const httplib::Response& response) {
          std::lock_guard lock(mutex_);
          status_ = response.status;
          changed_.notify_all();
          // Returning false cancels the request, so a refused stream delivers no body to
          // receive().
          return response.status == 200;
        },
        [this](const char* data, std::size_t size) {
          receive(data, size);
          return true;
        });
    std::lock_guard lock(mutex_);
    // The request ended without a response; a status other than 0 releases a caller waiting in
    // opened().
    if (status_ == 0) status_ = -1;
    changed_.notify_all();
  });
}

RecipientStream::~RecipientStream() {
  // Makes the open request return; without it the join could wait as long as the stream lasts.
  client_.stop();
  reader_.join();
}

// Status 0 means undecided. A refusal, a failed request and a timeout all give false; a stream
// that ended after its 200 still gives true.
bool RecipientStream::opened(std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return status_ != 0; });
  return status_ == 200;
}

void RecipientStream::receive(const char* data, std::size_t size) {
  // Taken before the lock and the parsing, so neither adds to the measured arrival time. Events
  // completed by the same chunk share it.
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // A chunk may end inside an event; the unfinished rest waits here for the next call.
  pending_.append(data, size);
  for (auto end = pending_.find("\n\n"); end != std::string::npos; end = pending_.find("\n\n")) {
    const std::string block = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    const auto data_line = block.find("data: ");
    if (block.find("event: message") == std::string::npos || data_line == std::string::npos)
      continue;
    // In "event: message\ndata: {}" the data line starts at 15 and its JSON at 21. With a newline
    // at 23 the length is 23 - 15 - 6 = 2; with none, the length comes out huge and substr stops
    // at the end of the block.
    const auto json = nlohmann::json::parse(
        block.substr(data_line + 6, block.find('\n', data_line) - data_line - 6));
    arrived_[json["message"]["client_message_id"].get<std::string>()] = now;
  }
  changed_.notify_all();
}

// Also finds a message that arrived before the call. The entry is erased once returned, so a
// second wait for the same id needs a new arrival.
std::optional<Clock::time_point> RecipientStream::wait_for(const std::string& client_message_id,
                                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return arrived_.count(client_message_id) != 0; }))
    return std::nullopt;
  auto found = arrived_.find(client_message_id);
  const auto at = found->second;
  arrived_.erase(found);
  return at;
}

HeaderFlood::HeaderFlood(int port, const std::string& ca_file, int connections, double seconds,
                         long long byte_cap)
    : tls_(client_context(ca_file)), port_(port) {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
  for (int i = 0; i < connections; ++i)
    senders_.emplace_back([this, until, byte_cap] { send(until, byte_cap); });
}

HeaderFlood::~HeaderFlood() {
  // Each sender tests this between writes and waits; tls_ is freed only after the last of them has
  // joined.
  stop_ = true;
  for (auto& sender : senders_) sender.join();
  SSL_CTX_free(tls_);
}

void HeaderFlood::send(Clock::time_point until, long long byte_cap) {
  const std::string head = "GET /v1/health HTTP/1.1\r\nHost: localhost\r\n";
  // One TLS record of header lines, each well under a line-length limit.
  std::string lines;
  while (lines.size() < 16000) lines += "X-a: " + std::string(1000, 'b') + "\r\n";
  // A line is 5 + 1000 + 2 = 1007 bytes, so 16 of them make 16112, within the 16384 a TLS record
  // can hold. The count runs on across reconnections, so the cap is per sender; the last write may
  // pass it by less than one buffer.
  long long sent = 0;
  auto running = [&] { return !stop_ && sent < byte_cap && Clock::now() < until; };
  while (running()) {
    int fd = -1;
    SSL* ssl = nullptr;
    try {
      std::tie(fd, ssl) = open_tls(tls_, port_);
      ++opened_;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A server that stops reading then gives WANT_WRITE instead of blocking, and running() is
    // tested again.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The request line goes out once per connection, then the header lines repeat. No blank line
    // follows, so the head never ends.
    const std::string* next = &head;
    while (running()) {
      const int wrote = SSL_write(ssl, next->data(), static_cast<int>(next->size()));
      if (wrote > 0) {
        sent += wrote;
        sent_ += wrote;
        next = &lines;
        continue;
      }
      // Not written: the same buffer goes again once the socket takes more, as TLS requires.
      if (SSL_get_error(ssl, wrote) != SSL_ERROR_WANT_WRITE) break;
      // The wait is cut at 100 ms so that a stop or the end time is noticed even when the socket
      // stays full.
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, 100);
    }
    SSL_free(ssl);
    close(fd);
    if (running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kivd_bench

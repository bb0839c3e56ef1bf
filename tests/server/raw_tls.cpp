/*
 * Drives a TLS connection by hand: OpenSSL works on two memory buffers, and this code moves the
 * ciphertext between them and a non-blocking socket. Incoming bytes go from the socket through in_
 * and SSL_read to received_; outgoing ones go through SSL_write, out_ and wire_out_ to the socket.
 * The waiting loops share step(), which polls briefly and then moves data both ways. handshake()
 * has to succeed before anything is sent or decrypted. Replies are taken from received_ by an
 * offset that moves forward, so nothing is removed from it.
 */
#include "raw_tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kivd_test {

namespace {

// Bytes encrypted ahead of the socket: enough to keep it busy, small enough that a server that
// stops reading stops the sender too.
constexpr std::size_t wire_backlog = 256 * 1024;
constexpr RawTls::Duration slice{50};

sockaddr_in loopback(const std::string& address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + address);
  return where;
}

}  // namespace

RawTls::RawTls(int port, const Options& options) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // Both options are set before connect() because the SYN announces the segment size and fixes the
  // window scaling.
  if (options.receive_buffer > 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer);
  if (options.max_segment > 0)
    setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &options.max_segment, sizeof options.max_segment);
  const sockaddr_in source = loopback(options.source, 0);
  const sockaddr_in target = loopback("127.0.0.1", port);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Set after connect(), which may therefore block; from here on recv and send report EAGAIN
  // instead of waiting.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);

  ctx_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx_, KIV_TEST_CA, nullptr) != 1)
    throw std::runtime_error("cannot load the test authority");
  ssl_ = SSL_new(ctx_);
  SSL_set_tlsext_host_name(ssl_, "localhost");
  // The previous call sends the name to the server; this one makes verification demand it in the
  // certificate, although the connection goes to a bare address.
  SSL_set1_host(ssl_, "localhost");
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in_, -1);  // empty means "more may come", not end of stream
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_connect_state(ssl_);
}

RawTls::~RawTls() {
  if (ssl_ != nullptr) SSL_free(ssl_);  // frees both memory buffers
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

bool RawTls::closed() const { return peer_eof_ || peer_reset_ || tls_ended_; }

std::string RawTls::first_line() const { return received_.substr(0, received_.find("\r\n")); }

void RawTls::fill_wire() {
  char buffer[64 * 1024];
  // Bounded: a socket holds only so much, and the caller's loop comes back for the rest.
  for (int round = 0; round < 64 && !peer_eof_ && !peer_reset_; ++round) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      BIO_write(in_, buffer, static_cast<int>(n));
    } else if (n == 0) {
      peer_eof_ = true;
    } else if (errno == EINTR) {
      continue;
    } else {
      // EAGAIN means the socket is drained for now; another error counts as a reset, and what in_
      // already holds can still be decrypted.
      if (errno != EAGAIN && errno != EWOULDBLOCK) peer_reset_ = true;
      break;
    }
  }
}

void RawTls::take_output() {
  char buffer[16 * 1024];
  while (BIO_pending(out_) > 0) {
    const int n = BIO_read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    wire_out_.append(buffer, static_cast<std::size_t>(n));
  }
}

void RawTls::flush_wire() {
  while (!wire_out_.empty() && !write_dead_) {
    const ssize_t n = ::send(fd_, wire_out_.data(), wire_out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      wire_out_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A failed write ends sending only: closed() does not look at write_dead_, so a reply
      // already on its way can still be read. Dropping the backlog leaves nothing to flush.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        write_dead_ = true;
        wire_out_.clear();
      }
      break;
    }
  }
}

void RawTls::decrypt() {
  // Until the handshake is done, the bytes in in_ belong to SSL_do_handshake.
  if (!tls_up_ || tls_ended_) return;
  char buffer[16 * 1024];
  for (;;) {
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const int error = SSL_get_error(ssl_, n);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      tls_ended_ = true;  // close_notify, an alert, or a record that cannot be read
      // SSL_get_error also looks at the thread's error queue, so a leftover entry would distort
      // the result of a later call.
      ERR_clear_error();
    }
    break;
  }
  take_output();  // TLS 1.3 may answer what it read (key updates)
}

void RawTls::step(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now());
  // With 5000 ms left this waits 50, with 20 left it waits 20. A deadline already passed gives 0,
  // since poll() takes a negative timeout as no limit.
  const int wait = static_cast<int>(std::clamp(left, Duration(0), slice).count());
  pollfd entry{fd_, POLLIN, 0};
  if (!wire_out_.empty() && !write_dead_) entry.events |= POLLOUT;
  ::poll(&entry, 1, wait);
  if (entry.revents & (POLLIN | POLLHUP | POLLERR)) fill_wire();
  // Runs whatever poll reported, as in_ may still hold records that arrived along with the end of
  // the handshake.
  decrypt();
  flush_wire();
}

bool RawTls::handshake(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  tls_started_ = true;
  for (;;) {
    const int result = SSL_do_handshake(ssl_);
    // Done before the result is examined, so that an alert from a failed handshake goes out too.
    take_output();
    flush_wire();
    if (result == 1) {
      tls_up_ = true;
      return true;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return false;
    }
    if (closed() || write_dead_ || Clock::now() >= deadline) return false;
    step(deadline);
  }
}

bool RawTls::send(std::string_view bytes, Duration timeout) {
  if (!tls_up_) return false;
  const auto deadline = Clock::now() + timeout;
  std::size_t offset = 0;
  // True means that the kernel took all the ciphertext, not that the server has read it.
  while (offset < bytes.size() || !wire_out_.empty()) {
    if (closed() || write_dead_ || Clock::now() >= deadline) return false;
    if (offset < bytes.size() && wire_out_.size() < wire_backlog) {
      // One TLS record holds at most 16 KiB of plaintext, so 40000 bytes go as 16384, 16384 and
      // 7232.
      const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - offset, 16 * 1024));
      const int n = SSL_write(ssl_, bytes.data() + offset, piece);
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
      offset += static_cast<std::size_t>(n);
      // Counts plaintext once it is encrypted, so after a failure sent() may include bytes that
      // never reached the socket.
      sent_ += static_cast<std::size_t>(n);
      take_output();
      flush_wire();
      continue;
    }
    step(deadline);
  }
  return true;
}

RawTls::Flood RawTls::flood(std::string_view head, std::string_view repeat, std::size_t max_bytes,
                            Duration max_time) {
  const auto start = Clock::now();
  const auto deadline = start + max_time;
  Flood result;
  std::string_view pending = head;
  // Pieces are not trimmed to the limit: on a new connection, 16384-byte repeats with no head and
  // max_bytes of 20000 end at 32768.
  const std::size_t limit = sent_ + max_bytes;
  while (tls_up_ && !closed() && sent_ < limit && Clock::now() < deadline) {
    if (pending.empty()) pending = repeat;
    if (!pending.empty() && !write_dead_ && wire_out_.size() < wire_backlog) {
      const int piece = static_cast<int>(std::min<std::size_t>(pending.size(), 16 * 1024));
      const int n = SSL_write(ssl_, pending.data(), piece);
      if (n <= 0) {
        ERR_clear_error();
        break;
      }
      pending.remove_prefix(static_cast<std::size_t>(n));
      sent_ += static_cast<std::size_t>(n);
      take_output();
      // Read as we go, so that a reply is seen before a reset can follow it.
      step(Clock::now());
    } else {
      // Reached when the backlog is full, writing has failed or there is nothing to send; reading
      // goes on until the connection ends or time runs out.
      step(deadline);
    }
  }
  // The connection's total, including what was sent before this call.
  result.sent = sent_;
  result.closed = closed();
  result.took = Clock::now() - start;
  return result;
}

bool RawTls::read_until(const std::function<bool(const std::string&)>& enough, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Asked before closed(), so a reply that arrived in the same step as the hang-up still counts.
    if (enough(received_)) return true;
    if (closed() || Clock::now() >= deadline) return false;
    step(deadline);
  }
}

bool RawTls::wait_closed(Duration timeout) {
  // The condition never holds, so only the end of the connection or the timeout stops the reading.
  read_until([](const std::string&) { return false; }, timeout);
  return closed();
}

std::optional<std::string> RawTls::next_head(Duration timeout) {
  const auto found = [this] { return received_.find("\r\n\r\n", heads_taken_); };
  if (!read_until([&](const std::string&) { return found() != std::string::npos; }, timeout))
    return std::nullopt;
  // The 4 covers the blank line's "\r\n\r\n", which stays in the returned head. If heads_taken_ is
  // 0 and the match is at 15, the head is 19 bytes and the next search starts at 19.
  const std::size_t end = found() + 4;
  std::string head = received_.substr(heads_taken_, end - heads_taken_);
  heads_taken_ = end;
  return head;
}

std::optional<std::string> RawTls::next_body(std::size_t size, Duration timeout) {
  // On a timeout heads_taken_ stays put, so the call can be repeated. A size of 0 succeeds at
  // once.
  if (!read_until([&](const std::string& all) { return all.size() >= heads_taken_ + size; },
                  timeout))
    return std::nullopt;
  std::string body = received_.substr(heads_taken_, size);
  heads_taken_ += size;
  return body;
}

}  // namespace kivd_test

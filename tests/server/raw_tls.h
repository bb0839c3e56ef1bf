#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace kivd_test {

// A TLS client that sends whatever bytes it is given, for clients that do not behave: verifying
// TLS over a non-blocking socket, with every wait bounded. TLS runs over memory buffers, so a
// reset socket never costs the bytes the server sent before it.
class RawTls {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  struct Options {
    std::string source = "127.0.0.1";  // the loopback address this client connects from
    int receive_buffer = 0;            // SO_RCVBUF before connecting; 0 keeps the default
    int max_segment = 0;               // TCP_MAXSEG before connecting; 0 keeps the default
  };

  // Connects TCP to 127.0.0.1:port; TLS starts only with handshake().
  explicit RawTls(int port) : RawTls(port, Options()) {}
  RawTls(int port, const Options& options);
  ~RawTls();
  RawTls(const RawTls&) = delete;
  RawTls& operator=(const RawTls&) = delete;

  // True once TLS is up; false when the server ended the connection or the time ran out.
  bool handshake(Duration timeout = std::chrono::seconds(5));

  // Sends every byte within the timeout; false when they did not all go out.
  bool send(std::string_view bytes, Duration timeout = std::chrono::seconds(5));

  // Sends `head`, then `repeat` again and again, reading whatever comes back meanwhile, until the
  // server ends the connection or `max_bytes` were sent or `max_time` passed.
  struct Flood {
    std::size_t sent = 0;
    bool closed = false;
    Clock::duration took{};
  };
  Flood flood(std::string_view head, std::string_view repeat, std::size_t max_bytes,
              Duration max_time);

  // Reads until `enough(received())` holds (true) or the connection ends or the time runs out.
  bool read_until(const std::function<bool(const std::string&)>& enough, Duration timeout);
  // Reads until the server ends the connection; true when it did within the timeout.
  bool wait_closed(Duration timeout);
  // Reads until one more reply head ("\r\n\r\n") has come after the previous one taken, and
  // returns it; nothing when none came in time.
  std::optional<std::string> next_head(Duration timeout = std::chrono::seconds(5));
  // Reads and returns the `size` bytes after the last head taken (its reply's body), so that the
  // next head starts after them; nothing when they did not all come in time.
  std::optional<std::string> next_body(std::size_t size,
                                       Duration timeout = std::chrono::seconds(5));

  // The server hung up, reset, or ended TLS.
  bool closed() const;
  const std::string& received() const { return received_; }
  // The first line of everything received: the status line of the first reply.
  std::string first_line() const;
  std::size_t sent() const { return sent_; }
  int fd() const { return fd_; }

 private:
  void step(Clock::time_point deadline);
  void fill_wire();
  void flush_wire();
  void take_output();
  void decrypt();

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // bytes from the socket, for OpenSSL
  BIO* out_ = nullptr;  // bytes from OpenSSL, for the socket
  bool tls_started_ = false;
  bool tls_up_ = false;
  std::string wire_out_;
  std::string received_;
  std::size_t heads_taken_ = 0;
  std::size_t sent_ = 0;
  bool peer_eof_ = false;
  bool peer_reset_ = false;
  bool write_dead_ = false;
  bool tls_ended_ = false;
};

}  // namespace kivd_test

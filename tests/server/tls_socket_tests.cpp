// kivd's TLS layer over real loopback TCP with a real TLS client (OpenSSL), driven step by step
// on one thread. OpenSSL reads the socket by its descriptor number; once the connection is closed
// that number belongs to whichever connection accept() gives it next, and an operation that still
// stepped OpenSSL would read (and lose) that client's bytes.
#include "engine/tls_socket.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

Context server_context() {
  Context context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context || SSL_CTX_use_certificate_chain_file(context.get(), KIV_TEST_SERVER_CERT) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), KIV_TEST_SERVER_KEY, SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot load the test certificate");
  return context;
}

Context client_context() {
  Context context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context || SSL_CTX_load_verify_locations(context.get(), KIV_TEST_CA, nullptr) != 1)
    throw std::runtime_error("cannot load the test authority");
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  return context;
}

bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd wanted{fd, POLLIN, 0};
  return ::poll(&wanted, 1, static_cast<int>(timeout.count())) == 1;
}

// The bytes waiting on `fd`, left where they are.
std::string waiting_bytes(int fd) {
  char bytes[4096];
  const ssize_t size = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  return size > 0 ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

// A TlsSocket for the server's end of a loopback connection and a verifying TLS client at the
// other. The socket's I/O runs on `io`; the operations' own steps wait in `steps`, a queue of
// their own, so that a test can let an I/O completion happen and hold its handler back, as a
// connection's strand holds the handlers queued behind the one that closes it.
class TlsSocketAfterClose : public ::testing::Test {
 protected:
  TlsSocketAfterClose()
      : server_tls_(server_context()),
        client_tls_(client_context()),
        listener_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    client_.connect(listener_.local_endpoint());
    client_.non_blocking(true);
    socket_ = std::make_unique<kivd::TlsSocket>(listener_.accept(io_), server_tls_.get());
    socket_fd_ = static_cast<int>(socket_->socket().native_handle());
    client_ssl_ = SSL_new(client_tls_.get());
    SSL_set_fd(client_ssl_, static_cast<int>(client_.native_handle()));
    SSL_set_tlsext_host_name(client_ssl_, "localhost");
    SSL_set1_host(client_ssl_, "localhost");
    SSL_set_connect_state(client_ssl_);
  }

  ~TlsSocketAfterClose() override {
    SSL_free(client_ssl_);
    if (other_server_ >= 0) ::close(other_server_);
    if (other_client_ >= 0) ::close(other_client_);
  }

  // Runs whatever is ready, I/O and steps alike.
  void pump() {
    io_.restart();
    io_.poll();
    steps_.restart();
    steps_.poll();
  }

  // Both ends through the TLS handshake.
  void handshake() {
    std::optional<error_code> server;
    socket_->async_handshake([&](error_code error, std::size_t) { server = error; });
    int client = 0;
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
      if (client != 1) {
        client = SSL_connect(client_ssl_);
        const int reason = SSL_get_error(client_ssl_, client);
        ASSERT_TRUE(client == 1 || reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
            << "the client's handshake failed";
      }
      pump();
      if (client == 1 && server) break;
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(client, 1) << "the client's handshake did not finish";
    ASSERT_TRUE(server && !*server) << "the server's handshake did not finish";
  }

  // What the client sends: its first handshake message, or a record of application data once
  // TLS is up. Returns when the bytes are waiting at the server's end.
  void client_sends() {
    if (SSL_is_init_finished(client_ssl_)) {
      ASSERT_EQ(SSL_write(client_ssl_, "ping", 4), 4);
    } else {
      const int result = SSL_connect(client_ssl_);
      ASSERT_EQ(SSL_get_error(client_ssl_, result), SSL_ERROR_WANT_READ);
    }
    ASSERT_TRUE(readable(socket_fd_, 5s)) << "the client's bytes did not arrive";
  }

  // Closes the TlsSocket and gives its descriptor number to a new connection whose client has
  // already sent a request.
  void close_and_reuse_the_number() {
    other_client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = listener_.local_endpoint();
    ASSERT_EQ(::connect(other_client_, address.data(), address.size()), 0);
    ASSERT_EQ(::send(other_client_, other_request.data(), other_request.size(), 0),
              static_cast<ssize_t>(other_request.size()));
    socket_->close();
    // Non-blocking as kivd's own connections are: a read of it must not hang the test.
    other_server_ = ::accept4(listener_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK);
    ASSERT_EQ(other_server_, socket_fd_) << "the new connection did not take the closed number";
    for (const auto deadline = Clock::now() + 5s;
         waiting_bytes(other_server_).size() < other_request.size() && Clock::now() < deadline;)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(waiting_bytes(other_server_), other_request);
  }

  // Runs until the operation's handler has been called.
  void run_until(const std::optional<error_code>& done) {
    for (const auto deadline = Clock::now() + 5s; !done && Clock::now() < deadline;) {
      pump();
      if (!done) std::this_thread::sleep_for(1ms);
    }
  }

  const std::string other_request = "GET /v1/health HTTP/1.1\r\nHost: localhost\r\n\r\n";

  asio::io_context io_;
  asio::io_context steps_;
  Context server_tls_;
  Context client_tls_;
  tcp::acceptor listener_;
  tcp::socket client_{io_};
  std::unique_ptr<kivd::TlsSocket> socket_;
  int socket_fd_ = -1;
  SSL* client_ssl_ = nullptr;
  int other_client_ = -1;
  int other_server_ = -1;
};

using Handler = std::function<void(error_code, std::size_t)>;

struct OperationCase {
  std::string name;
  bool tls_up;  // the handshake is done before the operation starts
  std::function<void(kivd::TlsSocket&, asio::io_context& steps, Handler)> start;
};

std::vector<OperationCase> operations() {
  return {
      {"Read", true,
       [](kivd::TlsSocket& socket, asio::io_context& steps, Handler done) {
         static char byte;
         socket.async_read_some(asio::buffer(&byte, 1), asio::bind_executor(steps, done));
       }},
      {"Handshake", false,
       [](kivd::TlsSocket& socket, asio::io_context& steps, Handler done) {
         socket.async_handshake(asio::bind_executor(steps, done));
       }},
  };
}

void PrintTo(const OperationCase& row, std::ostream* out) { *out << row.name; }

class Operation : public TlsSocketAfterClose,
                  public ::testing::WithParamInterface<OperationCase> {};

// The client's bytes wake the operation's wait, and the socket is closed before the operation
// takes its next step: it must end aborted rather than read from the descriptor number.
TEST_P(Operation, WokenBeforeTheCloseLeavesTheNextConnectionsBytesAlone) {
  const OperationCase& row = GetParam();
  if (row.tls_up) {
    ASSERT_NO_FATAL_FAILURE(handshake());
  }
  std::optional<error_code> done;
  row.start(*socket_, steps_, [&](error_code error, std::size_t) { done = error; });
  ASSERT_NO_FATAL_FAILURE(client_sends());
  io_.restart();
  io_.poll();  // the wait ends; its step waits in `steps_`
  ASSERT_FALSE(done) << "the operation finished before the close";

  ASSERT_NO_FATAL_FAILURE(close_and_reuse_the_number());
  run_until(done);
  ASSERT_TRUE(done) << "the operation never finished";
  EXPECT_EQ(*done, asio::error::operation_aborted) << done->message();
  EXPECT_EQ(waiting_bytes(other_server_), other_request)
      << "the closed connection's operation read the new connection's bytes";
}

// Started on a closed socket whose number another connection took: it ends at once, reading
// nothing.
TEST_P(Operation, StartedAfterTheCloseLeavesTheNextConnectionsBytesAlone) {
  const OperationCase& row = GetParam();
  if (row.tls_up) {
    ASSERT_NO_FATAL_FAILURE(handshake());
  }
  ASSERT_NO_FATAL_FAILURE(close_and_reuse_the_number());
  std::optional<error_code> done;
  row.start(*socket_, steps_, [&](error_code error, std::size_t) { done = error; });
  run_until(done);
  ASSERT_TRUE(done) << "the operation never finished";
  EXPECT_EQ(*done, asio::error::bad_descriptor) << done->message();
  EXPECT_EQ(waiting_bytes(other_server_), other_request)
      << "the closed connection's operation read the new connection's bytes";
}

INSTANTIATE_TEST_SUITE_P(TlsSocket, Operation, ::testing::ValuesIn(operations()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

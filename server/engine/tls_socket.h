#pragma once
// A TLS connection that costs little while idle: OpenSSL reads the socket itself (no copy
// buffers between it and the socket), encrypted output is held only until it is written, and
// with SSL_MODE_RELEASE_BUFFERS an idle connection keeps only OpenSSL's session state. Asio's
// ssl::stream keeps about 70 KB per connection for its whole life, which ten thousand open event
// streams cannot afford.
//
// It is a Beast AsyncStream (async_read_some, async_write_some) with the deadlines of
// beast::tcp_stream: expires_after() bounds every operation under way or started before the next
// call, and one past the deadline ends with beast::error::timeout.
//
// A read may run beside a write. Two reads or two writes at once are not allowed, nor is anything
// run off the connection's strand.
//
// OpenSSL reads the socket by its descriptor number, which accept() hands to the next connection
// as soon as this one is closed: once closed, no operation steps OpenSSL again. One that would
// (its wait ended just before the close, its handler still queued) ends with operation_aborted;
// one started afterwards ends with bad_descriptor.

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace kivd {

class TlsSocket {
 public:
  using executor_type = boost::asio::any_io_executor;
  using error_code = boost::system::error_code;

  // Takes the accepted socket; `context` gives the certificate and the protocol settings.
  TlsSocket(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
  TlsSocket(const TlsSocket&) = delete;
  TlsSocket& operator=(const TlsSocket&) = delete;
  ~TlsSocket();

  executor_type get_executor() { return state_->socket.get_executor(); }
  boost::asio::ip::tcp::socket& socket() { return state_->socket; }

  void expires_after(std::chrono::steady_clock::duration after);
  void expires_never();
  // Ends the operations under way with operation_aborted.
  void cancel();
  // Ends them too, and leaves OpenSSL without the descriptor.
  void close();

  template <typename Token>
  auto async_handshake(Token&& token) {
    return start(Handshake{}, std::forward<Token>(token));
  }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return start(Read{first_of(buffers)}, std::forward<Token>(token));
  }

  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    // Small pieces (a reply's head, chunk framing) go out as one record rather than one each.
    // They are encrypted at once, so that nothing refers to the caller's buffers afterwards.
    Write write;
    if (state_->socket.is_open()) {
      auto& room = gathered();
      const std::size_t size = boost::asio::buffer_copy(boost::asio::buffer(room), buffers);
      write.size = encrypt(room.data(), size, write.error) ? size : 0;
    }
    return start(write, std::forward<Token>(token));
  }

 private:
  enum class Outcome { done, want_read, failed };

  struct State {
    State(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
    ~State();
    // What a wait that ended with `error` means to the operation that waited.
    error_code reason(const error_code& error) const;

    boost::asio::ip::tcp::socket socket;
    SSL* ssl = nullptr;
    boost::asio::steady_timer deadline;
    unsigned deadline_generation = 0;
    bool timed_out = false;
    std::vector<unsigned char> output;  // encrypted, not yet handed to the socket
    char peeked = 0;                    // where a wait for readable bytes peeks
  };

  // One step of each kind of operation; each is called again after a wait for readable bytes.
  struct Handshake {
    static constexpr bool writes = true;
    Outcome step(State& state, error_code& error, std::size_t& size);
  };
  struct Read {
    static constexpr bool writes =
        false;  // what a read makes OpenSSL send waits for the next write
    boost::asio::mutable_buffer into;
    Outcome step(State& state, error_code& error, std::size_t& size);
  };
  // Sends what async_write_some encrypted.
  struct Write {
    static constexpr bool writes = true;
    std::size_t size = 0;
    error_code error;
    Outcome step(State&, error_code& error, std::size_t& size) const;
  };

  template <typename Step>
  struct Operation {
    Operation(std::shared_ptr<State> state, Step work)
        : state(std::move(state)), work(std::move(work)) {}

    std::shared_ptr<State> state;
    Step work;
    enum class Phase { starting, sending, waiting, finishing } phase = Phase::starting;
    Outcome outcome = Outcome::done;
    error_code result;
    std::size_t size = 0;
    std::vector<unsigned char> sending;

    template <typename Self>
    void operator()(Self& self, error_code error = {}, std::size_t = 0) {
      // Everything runs on the connection's strand: a socket found open here stays open until
      // this step is done.
      const bool closed = !state->socket.is_open();
      switch (phase) {
        case Phase::starting:
          if (closed) return finish_later(self, boost::asio::error::bad_descriptor);
          if (state->timed_out) return finish_later(self, boost::beast::error::timeout);
          break;
        case Phase::sending:
          sending = {};
          if (error) return self.complete(state->reason(error), 0);
          if (outcome != Outcome::want_read) return self.complete(result, size);
          if (closed) return self.complete(state->reason(boost::asio::error::operation_aborted), 0);
          return wait_for_bytes(self);
        case Phase::waiting:
          // Closed after the wait ended: the descriptor number may be another connection's.
          if (closed) return self.complete(state->reason(boost::asio::error::operation_aborted), 0);
          // A hang-up or reset shows as readable: OpenSSL's next read reports it.
          if (error && error != boost::asio::error::eof &&
              error != boost::asio::error::connection_reset)
            return self.complete(state->reason(error), 0);
          break;
        case Phase::finishing:
          return self.complete(result, size);
      }
      const bool first = phase == Phase::starting;
      outcome = work.step(*state, result, size);
      if (Step::writes && !state->output.empty()) {
        phase = Phase::sending;
        sending = std::move(state->output);
        state->output = {};
        auto& socket = state->socket;
        return boost::asio::async_write(socket, boost::asio::buffer(sending), std::move(self));
      }
      if (outcome == Outcome::want_read) return wait_for_bytes(self);
      if (first) return finish_later(self, result);
      self.complete(result, size);
    }

    template <typename Self>
    void wait_for_bytes(Self& self) {
      phase = Phase::waiting;
      auto& socket = state->socket;
      socket.async_receive(boost::asio::buffer(&state->peeked, 1),
                           boost::asio::socket_base::message_peek, std::move(self));
    }

    // An operation never completes inside the call that started it.
    template <typename Self>
    void finish_later(Self& self, error_code error) {
      result = error;
      phase = Phase::finishing;
      auto executor = self.get_executor();
      boost::asio::post(executor, std::move(self));
    }
  };

  template <typename Step, typename Token>
  auto start(Step work, Token&& token) {
    return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
        Operation<Step>(state_, std::move(work)), token, state_->socket);
  }

  static boost::asio::mutable_buffer first_of(const boost::asio::mutable_buffer& buffer) {
    return buffer;
  }
  template <typename MutableBuffers>
  static boost::asio::mutable_buffer first_of(const MutableBuffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it)
      if (boost::asio::mutable_buffer buffer(*it); buffer.size() != 0) return buffer;
    return {};
  }
  // Where a write's pieces are put together; one per thread, used only before the write starts.
  static std::vector<unsigned char>& gathered();
  // Adds the records of `size` bytes to the output; false (and `error`) when OpenSSL fails.
  bool encrypt(const unsigned char* data, std::size_t size, error_code& error);

  std::shared_ptr<State> state_;
};

}  // namespace kivd

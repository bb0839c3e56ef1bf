/*
 * Runs the server side of TLS with OpenSSL reading the socket's descriptor itself but writing into
 * a vector. The steps and encrypt() fill that output, and the header's Operation hands it to the
 * socket. Each step tries OpenSSL once and reports done, failed or a wait for readable bytes, so
 * none of them blocks. Deadlines work by cancelling the socket's operations. State has no lock and
 * relies on the connection's strand.
 */
#include "engine/tls_socket.h"

#include <boost/asio/ssl/error.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>

#include <cerrno>
#include <stdexcept>

namespace kivd {

namespace asio = boost::asio;

namespace {

constexpr std::size_t most_unsent_by_reads = 64 * 1024;

// The error of the OpenSSL call that just failed with `reason` (from SSL_get_error).
boost::system::error_code failure(int reason) {
  // The oldest error is kept and the rest dropped: the queue belongs to the thread, which other
  // connections share.
  const unsigned long queued = ERR_get_error();
  ERR_clear_error();
  if (reason == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
  if (queued != 0) return {static_cast<int>(queued), asio::error::get_ssl_category()};
  if (reason == SSL_ERROR_SYSCALL && errno != 0 && errno != EAGAIN)
    return {errno, boost::system::system_category()};
  return asio::error::eof;  // the peer went away without a word
}

// OpenSSL's output goes into the connection's own buffer, which the writes empty: nothing is
// kept for a connection with nothing to send.
int append_output(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  // Takes everything at once, so OpenSSL never has to wait for room to write.
  auto* output = static_cast<std::vector<unsigned char>*>(BIO_get_data(bio));
  output->insert(output->end(), data, data + size);
  *written = size;
  return 1;
}

// OpenSSL flushes during a handshake and takes 0 for a failure.
long output_control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Made once, on first use, and shared by every connection for the life of the process.
const BIO_METHOD* output_method() {
  static const BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kivd output");
    if (!made || BIO_meth_set_write_ex(made, append_output) != 1 ||
        BIO_meth_set_ctrl(made, output_control) != 1)
      throw std::runtime_error("cannot make an OpenSSL output method");
    return made;
  }();
  return method;
}

}  // namespace

TlsSocket::State::State(asio::ip::tcp::socket socket_, SSL_CTX* context)
    : socket(std::move(socket_)), deadline(socket.get_executor()) {
  // OpenSSL's own reads must return at once when nothing has come, or they would hold up the I/O
  // thread.
  socket.non_blocking(true);
  ssl = SSL_new(context);
  // BIO_NOCLOSE leaves the descriptor to the Asio socket, which closes it.
  BIO* input = BIO_new_socket(static_cast<int>(socket.native_handle()), BIO_NOCLOSE);
  BIO* out = BIO_new(output_method());
  if (!ssl || !input || !out) {
    // A constructor that throws gets no destructor call, so the parts are freed here; the free
    // functions accept null.
    BIO_free(input);
    BIO_free(out);
    SSL_free(ssl);
    throw std::runtime_error("cannot start a TLS connection");
  }
  // OpenSSL keeps this pointer, so a State must stay where it was made.
  BIO_set_data(out, &output);
  BIO_set_init(out, 1);
  // Both BIOs now belong to the SSL object, and SSL_free releases them.
  SSL_set_bio(ssl, input, out);
  SSL_set_accept_state(ssl);
}

TlsSocket::State::~State() { SSL_free(ssl); }

// A deadline and a plain cancel() both end a wait with operation_aborted; timed_out tells them
// apart.
TlsSocket::error_code TlsSocket::State::reason(const error_code& error) const {
  if (error == asio::error::operation_aborted && timed_out) return boost::beast::error::timeout;
  return error;
}

TlsSocket::TlsSocket(asio::ip::tcp::socket socket, SSL_CTX* context)
    : state_(std::make_shared<State>(std::move(socket), context)) {}

TlsSocket::~TlsSocket() { close(); }

// A replaced timer's handler may already be queued without an error, and the generation makes it
// do nothing. The weak pointer keeps a pending timer from holding the connection's state alive.
// Once the deadline has passed, timed_out stays set, so later operations fail too until the next
// call here.
void TlsSocket::expires_after(std::chrono::steady_clock::duration after) {
  State& state = *state_;
  state.timed_out = false;
  const unsigned generation = ++state.deadline_generation;
  state.deadline.expires_after(after);
  state.deadline.async_wait(
      [weak = std::weak_ptr<State>(state_), generation](const error_code& error) {
        if (error) return;
        const auto state = weak.lock();
        if (!state || state->deadline_generation != generation) return;
        state->timed_out = true;
        error_code ignored;
        state->socket.cancel(ignored);
      });
}

void TlsSocket::expires_never() {
  ++state_->deadline_generation;
  state_->timed_out = false;
  state_->deadline.cancel();
}

void TlsSocket::cancel() {
  error_code ignored;
  state_->socket.cancel(ignored);
}

// May be called again after an earlier close, as the destructor does.
void TlsSocket::close() {
  state_->deadline.cancel();
  error_code ignored;
  state_->socket.close(ignored);
  // Its number is free for the next accept(): OpenSSL must not hold on to it.
  SSL_set0_rbio(state_->ssl, nullptr);
}

// The fixed size caps one write: of 100 KB offered, 32 KB are taken and reported, and the caller
// sends the rest.
std::vector<unsigned char>& TlsSocket::gathered() {
  thread_local std::vector<unsigned char> room(32 * 1024);
  return room;
}

bool TlsSocket::encrypt(const unsigned char* data, std::size_t size, error_code& error) {
  if (size == 0) return true;
  // Room for the records at once: a header and a tag per 16 KB at most.
  auto& output = state_->output;
  // For 20000 bytes this reserves two records' overhead, 128 bytes, on top.
  output.reserve(output.size() + size + (size / (16 * 1024) + 1) * 64);
  ERR_clear_error();
  std::size_t written = 0;
  if (SSL_write_ex(state_->ssl, data, size, &written) == 1) return true;
  error = failure(SSL_get_error(state_->ssl, 0));
  return false;
}

// On failure too, Operation sends the output first, so an alert OpenSSL wrote still goes out.
TlsSocket::Outcome TlsSocket::Handshake::step(State& state, error_code& error, std::size_t& size) {
  size = 0;
  ERR_clear_error();
  const int result = SSL_do_handshake(state.ssl);
  if (result == 1) return Outcome::done;
  const int reason = SSL_get_error(state.ssl, result);
  if (reason == SSL_ERROR_WANT_READ) return Outcome::want_read;
  error = failure(reason);
  return Outcome::failed;
}

// Tried before any wait, since bytes OpenSSL already holds would not make the socket readable.
TlsSocket::Outcome TlsSocket::Read::step(State& state, error_code& error, std::size_t& size) {
  size = 0;
  if (into.size() == 0) return Outcome::done;
  ERR_clear_error();
  const bool read = SSL_read_ex(state.ssl, into.data(), into.size(), &size) == 1;
  // What reading makes OpenSSL answer (key updates) waits for the next write: a client that
  // keeps asking without ever taking a reply is cut off.
  if (state.output.size() > most_unsent_by_reads) {
    error = asio::error::message_size;
    return Outcome::failed;
  }
  if (read) return Outcome::done;
  const int reason = SSL_get_error(state.ssl, 0);
  if (reason == SSL_ERROR_WANT_READ) return Outcome::want_read;
  error = failure(reason);
  return Outcome::failed;
}

// The size counts the caller's plain bytes, not the encrypted ones Operation sends.
TlsSocket::Outcome TlsSocket::Write::step(State&, error_code& error, std::size_t& size) const {
  error = this->error;
  size = this->size;
  return error ? Outcome::failed : Outcome::done;
}

}  // namespace kivd

#include "stream_clients.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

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

}  // namespace

IdleStreams::IdleStreams(int port, const std::string& ca_file, const std::string& token, int count) {
  tls_ = SSL_CTX_new(TLS_client_method());
  if (tls_ == nullptr || SSL_CTX_load_verify_locations(tls_, ca_file.c_str(), nullptr) != 1)
    throw std::runtime_error("cannot load " + ca_file);
  SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, nullptr);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  stop_ = eventfd(0, EFD_CLOEXEC);
  epoll_event stop_event{};
  stop_event.events = EPOLLIN;
  stop_event.data.u64 = UINT64_MAX;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop_event);

  const std::string request = "GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token +
                              "\r\nAccept: text/event-stream\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    const int fd = connect_loopback(port);
    SSL* ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    streams_.emplace_back(fd, ssl);
    if (SSL_connect(ssl) != 1) throw std::runtime_error("TLS handshake failed");
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    // The reply's head comes at once; the body stays open.
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int read = SSL_read(ssl, buffer, sizeof buffer);
      if (read <= 0) throw std::runtime_error("stream " + std::to_string(i) + " closed before its head");
      head.append(buffer, static_cast<std::size_t>(read));
    }
    if (head.rfind("HTTP/1.1 200", 0) != 0)
      throw std::runtime_error("stream " + std::to_string(i) + " refused: " + head.substr(0, head.find("\r\n")));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = streams_.size() - 1;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
  drainer_ = std::thread([this] { drain(); });
}

IdleStreams::~IdleStreams() {
  if (drainer_.joinable()) {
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
      for (;;) {
        const int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read > 0) continue;
        if (SSL_get_error(ssl, read) != SSL_ERROR_WANT_READ) {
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
          return response.status == 200;
        },
        [this](const char* data, std::size_t size) {
          receive(data, size);
          return true;
        });
    std::lock_guard lock(mutex_);
    if (status_ == 0) status_ = -1;
    changed_.notify_all();
  });
}

RecipientStream::~RecipientStream() {
  client_.stop();
  reader_.join();
}

bool RecipientStream::opened(std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return status_ != 0; });
  return status_ == 200;
}

void RecipientStream::receive(const char* data, std::size_t size) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  pending_.append(data, size);
  for (auto end = pending_.find("\n\n"); end != std::string::npos; end = pending_.find("\n\n")) {
    const std::string block = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    const auto data_line = block.find("data: ");
    if (block.find("event: message") == std::string::npos || data_line == std::string::npos) continue;
    const auto json = nlohmann::json::parse(block.substr(data_line + 6, block.find('\n', data_line) - data_line - 6));
    arrived_[json["message"]["client_message_id"].get<std::string>()] = now;
  }
  changed_.notify_all();
}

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

}  // namespace kivd_bench

#pragma once
#include "engine/http.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivd {

// What one client may cost: every read has a bound and every wait a deadline.
struct ServerLimits {
  std::size_t max_header_bytes = 16 * 1024;  // request line and headers together
  std::size_t max_header_fields = 100;
  std::size_t max_target_bytes = 8 * 1024;
  std::size_t max_body_bytes = 256 * 1024;
  std::chrono::seconds handshake_timeout{10};
  std::chrono::seconds header_timeout{10};        // from the request's first byte to its blank line
  std::chrono::seconds idle_timeout{30};          // a keep-alive connection waiting for a request
  std::chrono::seconds write_timeout{10};         // plus a second for every 64 KB of the reply
  std::chrono::seconds stream_write_timeout{30};  // one write of a stream to a reader that stalls
  std::size_t max_connections = 10000;
  std::size_t max_connections_per_address = 64;
  int io_threads = 2;
  int handler_threads = 16;  // handlers run here, off the I/O threads: they wait for the database
  bool access_log = false;
};

// HTTPS/1.1 over TLS 1.2 or newer: every connection on a few I/O threads (event streams
// included), every handler on a pool of its own.
class HttpServer {
 public:
  HttpServer(const Router& router, ServerLimits limits, const std::string& cert_path,
             const std::string& key_path);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Connections from these IP addresses (proxies such as HAProxy) begin with a PROXY protocol
  // header (version 2) that names their client, for whom they are then counted and logged; one
  // without a valid header is closed. Throws on an address that is not an IP address.
  void trust_proxies(const std::vector<std::string>& addresses);
  // Binds the address and returns the port (port 0: the system picks one); throws on failure.
  int listen(const std::string& host, int port);
  // Serves until SIGINT or SIGTERM: then `on_stop` runs, no new connection is taken, the
  // running requests finish and idle connections close. Returns when every connection is gone.
  void run(std::function<void()> on_stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivd

#include "server.h"

#include "http.h"
#include "routes.h"
#include "worker_pool.h"

#include <openssl/ssl.h>

#include <cstdio>
#include <stdexcept>

namespace kivd {

namespace {

const char* error_code_for_status(int status) {
  switch (status) {
    case 400: return "bad_request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 413: return "payload_too_large";
    case 414: return "uri_too_long";
    case 429: return "rate_limited";
    default: return status >= 500 ? "internal_error" : "error";
  }
}

}  // namespace

std::unique_ptr<httplib::SSLServer> make_server(Context& context) {
  const Options& options = context.options;
  auto server = std::make_unique<httplib::SSLServer>([&options](SSL_CTX& tls) {
    SSL_CTX_set_min_proto_version(&tls, TLS1_2_VERSION);
    SSL_CTX_set_options(&tls, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // An idle connection (an event stream, mostly) gives back its record buffers, about 34 KB.
    SSL_CTX_set_mode(&tls, SSL_MODE_RELEASE_BUFFERS);
    return SSL_CTX_use_certificate_chain_file(&tls, options.cert_path.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&tls, options.key_path.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&tls) == 1;
  });
  if (!server->is_valid())
    throw std::runtime_error("cannot use the certificate " + options.cert_path + " and key " +
                             options.key_path);

  const auto ready = static_cast<std::size_t>(options.threads);
  const auto connections = static_cast<std::size_t>(options.max_connections);
  const auto streams = static_cast<std::size_t>(options.events_max_streams);
  server->new_task_queue = [ready, connections, streams] {
    return new WorkerPool(ready, connections, streams);
  };
  server->set_payload_max_length(options.max_body_bytes);
  server->set_tcp_nodelay(true);  // small JSON replies must not wait for delayed ACKs
  // cpp-httplib compresses Brotli at its slowest quality (milliseconds per small reply, about
  // 1 MB/s); clients that offer br offer gzip too, which costs a fraction of that.
  server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    auto& headers = const_cast<httplib::Headers&>(request.headers);
    const auto offered = headers.find("Accept-Encoding");
    if (offered != headers.end() && offered->second.find("br") != std::string::npos) {
      const bool gzip = offered->second.find("gzip") != std::string::npos;
      headers.erase(offered);
      if (gzip) headers.emplace("Accept-Encoding", "gzip");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server->set_keep_alive_max_count(10000);
  server->set_keep_alive_timeout(3);
  server->set_read_timeout(10);
  server->set_write_timeout(10);

  // Every error reply is a JSON object with "error"; handlers that refused already wrote one.
  server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) send_error(response, response.status, error_code_for_status(response.status));
  });
  server->set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        std::fprintf(stderr, "kivd: %s %s failed\n", request.method.c_str(), request.path.c_str());
        send_error(response, 500, "internal_error");
      });
  if (options.access_log) {
    server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
      // Path only: query values (searches) and bodies stay out of the log.
      std::fprintf(stderr, "kivd: %s %s %d\n", request.method.c_str(), request.path.c_str(),
                   response.status);
    });
  }

  // A reply with no database work: readiness probes and the load baseline.
  server->Get("/v1/health", [](const httplib::Request&, httplib::Response& response) {
    send_json(response, Json{{"status", "ok"}});
  });
  add_auth_routes(*server, context);
  add_registration_routes(*server, context);
  add_chat_routes(*server, context);
  add_social_routes(*server, context);
  add_event_routes(*server, context);
  return server;
}

}  // namespace kivd

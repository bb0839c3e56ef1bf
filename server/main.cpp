// kivd: the reference Kiv API server.
#include "support/crypto.h"
#include "demo.h"
#include "engine/http_server.h"
#include "options.h"
#include "handlers/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// Every connection holds a socket, and while a request runs it may hold a database connection
// (three files); the usual soft limit of 1024 open files would end far below the budgets.
void raise_open_file_limit(const kivd::Options& options) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const auto wanted = static_cast<rlim_t>(options.max_connections + 4 * options.threads + 256);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < wanted)
    std::fprintf(stderr, "kivd: only %llu open files allowed: fewer than %d connections fit\n",
                 static_cast<unsigned long long>(limit.rlim_cur), options.max_connections);
}

kivd::ServerLimits server_limits(const kivd::Options& options) {
  kivd::ServerLimits limits;
  limits.max_header_bytes = static_cast<std::size_t>(options.max_header_bytes);
  limits.max_header_fields = static_cast<std::size_t>(options.max_header_fields);
  limits.max_body_bytes = options.max_body_bytes;
  limits.handshake_timeout = std::chrono::seconds(options.handshake_timeout_seconds);
  limits.header_timeout = std::chrono::seconds(options.header_timeout_seconds);
  limits.idle_timeout = std::chrono::seconds(options.idle_timeout_seconds);
  limits.stream_write_timeout = std::chrono::seconds(options.events_write_timeout_seconds);
  limits.max_connections = static_cast<std::size_t>(options.max_connections);
  limits.max_connections_per_address =
      static_cast<std::size_t>(options.max_connections_per_address);
  limits.io_threads = options.io_threads;
  limits.handler_threads = options.threads;
  limits.access_log = options.access_log;
  return limits;
}

}  // namespace

int main(int argc, char** argv) {
  const kivd::ParsedOptions parsed = kivd::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  const kivd::Options& options = *parsed.options;

  std::signal(SIGPIPE, SIG_IGN);  // a peer that hung up is an error code, not the end of kivd
  raise_open_file_limit(options);

  try {
    kivd::crypto_init();
    kivd::Context context(options);
    if (options.demo) kivd::seed_demo(context, options.demo_password);
    const kivd::Router router = kivd::make_router(context);
    {
      // Takes SIGINT and SIGTERM from here on, so a signal sent as soon as the address is
      // printed still stops the server in order.
      kivd::HttpServer server(router, server_limits(options), options.cert_path, options.key_path);
      server.trust_proxies(options.trusted_proxies);
      int port = 0;
      try {
        port = server.listen(options.listen_host, options.listen_port);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "kivd: cannot listen on %s:%d: %s\n", options.listen_host.c_str(),
                     options.listen_port, failure.what());
        return 1;
      }
      std::printf("kivd listening on https://%s:%d\n", options.listen_host.c_str(), port);
      std::fflush(stdout);
      // Stopping ends every open stream at once; running requests finish. Events from other
      // instances stop coming first, so that none reaches a hub that is closing.
      server.run([&context] {
        if (context.relay) context.relay->stop();
        context.events.close();
      });
    }
    context.sweeper.stop();
    context.db.close();  // the last connection to a SQLite file checkpoints its WAL
    std::fprintf(stderr, "kivd: stopped\n");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kivd: %s\n", failure.what());
    return 1;
  }
}

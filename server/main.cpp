// kivd: the reference Kiv API server.
#include "crypto.h"
#include "demo.h"
#include "options.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

// Every open event stream holds its socket and a wake-up descriptor, every connection its socket
// and, while a request runs, a database connection (three files); the usual soft limit of 1024
// open files would end far below these budgets.
void raise_open_file_limit(const kivd::Options& options) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const auto wanted =
      static_cast<rlim_t>(2 * options.events_max_streams + 4 * options.max_connections + 256);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < wanted)
    std::fprintf(stderr, "kivd: only %llu open files allowed: fewer than %d event streams fit\n",
                 static_cast<unsigned long long>(limit.rlim_cur), options.events_max_streams);
}

}  // namespace

int main(int argc, char** argv) {
  const kivd::ParsedOptions parsed = kivd::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  const kivd::Options& options = *parsed.options;

  // SIGINT/SIGTERM are taken by one thread with sigwait, so the server can stop in order;
  // worker threads inherit the blocked mask. SIGPIPE from closed peers is ignored.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  raise_open_file_limit(options);

  try {
    kivd::crypto_init();
    kivd::Context context(options);
    if (options.demo) kivd::seed_demo(context, options.demo_password);
    auto server = kivd::make_server(context);

    int port = options.listen_port;
    const bool bound = port == 0 ? (port = server->bind_to_any_port(options.listen_host)) > 0
                                 : server->bind_to_port(options.listen_host, port);
    if (!bound) {
      std::fprintf(stderr, "kivd: cannot listen on %s:%d\n", options.listen_host.c_str(),
                   options.listen_port);
      return 1;
    }
    std::printf("kivd listening on https://%s:%d\n", options.listen_host.c_str(), port);
    std::fflush(stdout);

    std::atomic<bool> listen_ended{false};
    std::thread stopper([&server, &context, &listen_ended, stop_signals] {
      int received = 0;
      sigwait(&stop_signals, &received);
      std::fprintf(stderr, "kivd: stopping (signal %d)\n", received);
      context.events.close();  // open streams end, so their threads can be joined
      // A signal that arrives before the accept loop has begun would find stop() a no-op
      // and leave the server running: wait for the loop (or for listen to have failed).
      while (!server->is_running() && !listen_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      server->stop();
    });
    const bool served = server->listen_after_bind();
    listen_ended = true;
    if (!served) {
      // listen ended by itself: wake the signal thread so it can be joined
      pthread_kill(stopper.native_handle(), SIGTERM);
    }
    stopper.join();
    server.reset();         // joins the worker threads: no request is still running
    context.db.close();     // the last connection checkpoints the WAL
    std::fprintf(stderr, "kivd: stopped\n");
    return served ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kivd: %s\n", failure.what());
    return 1;
  }
}

// Drives a running kivd with keep-alive HTTPS clients. Each phase (--phases, any of):
//  requests  one table per number of connections (--connections 4,64): requests per second and
//            p50/p99 latency of feed reads and message sends, beside a static reply of the same
//            server on as many connections, and the CPU time each request costs kivd (with --pid)
//            and this client. With --outbox (kivd's), sends spread over many conversations too:
//            --senders users (the most connections by default) registered at setup, each
//            connection sending into its own sender's direct conversation. With --cpu-of
//            NAME=PID,... (repeatable), a table of the cores each named group of processes
//            (and their children) used while each scenario ran.
//  streams   holds --streams N event streams open: how many kivd held, its memory and threads
//            before and with them, how long a sent message takes to reach the recipient's stream
//            (with 1 and with N open), and the request figures while they are open.
//  flood     the p99 of GET /v1/health on one keep-alive connection, unloaded and while
//            --flood-connections connections send endless header lines, and kivd's memory growth.
// Besides its tables it prints "@figure|name|value" lines, which bench/kivd/run sets side by side
// for two builds of kivd.
#include "cpu_time.h"
#include "load_clients.h"
#include "spread_senders.h"
#include "stream_clients.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::json;
using kivd_bench::Clock;

namespace {

struct Settings {
  int port = 0;
  std::string ca;
  std::vector<int> connections{4};  // one table per count; the event streams use the first
  double seconds = 4.0;
  std::string password = "KivDemo!2026";
  int streams = 0;       // event streams the streams phase asks for, the recipient's included
  int pid = 0;           // kivd's process, for its CPU time, memory and thread count
  int deliveries = 300;  // messages timed from send to arrival on the recipient's stream
  std::set<std::string> phases;
  int flood_connections = 8;
  double flood_seconds = 6.0;
  int flood_megabytes = 200;  // per flood sender, over its reconnections: a server that keeps every
                              // line grows this much
  std::string outbox;         // kivd's: the spread sends register their users through it
  int senders = 0;            // users who send spread out; 0: as many as the most connections
  std::vector<kivd_bench::WatchedProcesses> watched;
};

using kivd_bench::figure;
using kivd_bench::must;
using kivd_bench::own_cpu_seconds;
using kivd_bench::process_cpu_seconds;

struct Result {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long long failures = 0;
  int stalled = 0;  // connections with no reply in the whole window
  // CPU time per request served, of kivd (when its pid is known) and of this client: on a
  // loaded machine a steadier figure than requests per second.
  double server_cpu_us = 0;
  double client_cpu_us = 0;
  // Cores in use over the window: of each --cpu-of group, of this client, of the whole machine.
  std::vector<double> watched_cores;
  double client_cores = 0;
  double machine_cores = 0;
};

// CPU seconds so far of each --cpu-of group.
std::vector<double> watched_cpu_seconds(const Settings& settings) {
  std::vector<double> seconds;
  for (const auto& group : settings.watched)
    seconds.push_back(kivd_bench::process_tree_cpu_seconds(group.pids));
  return seconds;
}

std::unique_ptr<httplib::SSLClient> make_client(const Settings& settings) {
  return kivd_bench::https_client(settings.port, settings.ca);
}

// One request of a scenario on the given client; true when the status was the expected one.
using Request = std::function<bool(httplib::SSLClient&, long long sequence)>;

// A request still unanswered when the window closes counts in the latencies with its wait so far
// (a server that leaves some connections waiting must not look fast by serving only the others);
// it does not count as a request served. Neither does a failed one: a server that fails fast (or
// is gone) must not look fast either.
Result measure(const Settings& settings, int connections, const Request& request,
               double seconds = 0) {
  if (seconds <= 0) seconds = settings.seconds;
  std::atomic<bool> measuring{false};
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> latencies(connections);
  std::vector<long long> failures(connections, 0);
  // When each connection's request in flight began (steady clock ticks), 0 between requests.
  auto pending_since = std::make_unique<std::atomic<Clock::rep>[]>(connections);
  std::vector<std::thread> workers;
  for (int w = 0; w < connections; ++w) {
    workers.emplace_back([&, w] {
      auto client = make_client(settings);
      long long sequence = static_cast<long long>(w) << 32;
      while (!stop) {
        const auto start = Clock::now();
        pending_since[w] = start.time_since_epoch().count();
        const bool ok = request(*client, sequence++);
        const double elapsed =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        pending_since[w] = 0;
        if (!measuring) continue;  // the warm-up opens connections and fills caches
        latencies[w].push_back(elapsed);
        if (!ok) ++failures[w];
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measuring = true;
  const auto start = Clock::now();
  const double server_cpu_start = settings.pid > 0 ? process_cpu_seconds(settings.pid) : 0;
  const double client_cpu_start = own_cpu_seconds();
  const double machine_start = kivd_bench::machine_busy_seconds();
  const std::vector<double> watched_start = watched_cpu_seconds(settings);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  const auto end = Clock::now();
  const double server_cpu =
      settings.pid > 0 ? process_cpu_seconds(settings.pid) - server_cpu_start : 0;
  const double client_cpu = own_cpu_seconds() - client_cpu_start;
  const double machine_busy = kivd_bench::machine_busy_seconds() - machine_start;
  const std::vector<double> watched_end = watched_cpu_seconds(settings);
  std::vector<double> unanswered;
  for (int w = 0; w < connections; ++w) {
    const Clock::rep since = pending_since[w];
    if (since == 0) continue;
    const auto waited = end.time_since_epoch() - Clock::duration(since);
    unanswered.push_back(std::chrono::duration<double, std::milli>(waited).count());
  }
  const double elapsed = std::chrono::duration<double>(end - start).count();
  stop = true;
  for (auto& worker : workers) worker.join();

  std::vector<double> all = unanswered;
  std::size_t served = 0;
  Result result;
  for (std::size_t i = 0; i < watched_end.size(); ++i)
    result.watched_cores.push_back((watched_end[i] - watched_start[i]) / elapsed);
  result.client_cores = client_cpu / elapsed;
  result.machine_cores = machine_busy / elapsed;
  for (int w = 0; w < connections; ++w) {
    all.insert(all.end(), latencies[w].begin(), latencies[w].end());
    served += latencies[w].size() - static_cast<std::size_t>(failures[w]);
    result.failures += failures[w];
    if (latencies[w].empty()) ++result.stalled;
  }
  if (all.empty()) return result;
  std::sort(all.begin(), all.end());
  result.requests_per_second = static_cast<double>(served) / elapsed;
  if (served > 0) {
    result.server_cpu_us = 1e6 * server_cpu / static_cast<double>(served);
    result.client_cpu_us = 1e6 * client_cpu / static_cast<double>(served);
  }
  result.p50_ms = all[all.size() / 2];
  result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

struct Scenario {
  const char* name;
  const char* label;        // in figure names
  const char* ratio_label;  // in the figure of its ratio to the static reply
  Request request;
};

void print_result(const char* name, const Result& result, double baseline) {
  std::printf("%-38s %12.0f %9.2f %9.2f %9lld %9d %8.0f%% %11.0f %11.0f\n", name,
              result.requests_per_second, result.p50_ms, result.p99_ms, result.failures,
              result.stalled, baseline > 0 ? 100.0 * result.requests_per_second / baseline : 0.0,
              result.server_cpu_us, result.client_cpu_us);
}

// Where the cores went while each scenario ran: each --cpu-of group, this client, every busy core
// of the machine, and what of that none of them spent (other work on the machine: a run where it
// is large measured a crowded machine).
void print_cores(const Settings& settings, const std::vector<Scenario>& scenarios,
                 const std::vector<Result>& results, int connections) {
  std::printf(
      "\ncores in use while measuring, of %u (groups with their children; machine: all "
      "busy cores, whoever's)\n",
      std::thread::hardware_concurrency());
  std::printf("%-38s", "scenario");
  for (const auto& group : settings.watched) std::printf(" %10s", group.name.c_str());
  std::printf(" %10s %10s %10s\n", "load", "machine", "others");
  const std::string on = ", " + std::to_string(connections) + " conn";
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const Result& result = results[i];
    std::printf("%-38s", scenarios[i].name);
    double others = result.machine_cores - result.client_cores;
    for (const double cores : result.watched_cores) {
      std::printf(" %10.2f", cores);
      others -= cores;
    }
    others = std::max(0.0, others);
    std::printf(" %10.2f %10.2f %10.2f\n", result.client_cores, result.machine_cores, others);
    for (std::size_t g = 0; g < settings.watched.size(); ++g)
      figure(std::string(scenarios[i].label) + " cores " + settings.watched[g].name + on,
             result.watched_cores[g], 2);
    figure(std::string(scenarios[i].label) + " cores load" + on, result.client_cores, 2);
    figure(std::string(scenarios[i].label) + " cores machine" + on, result.machine_cores, 2);
    figure(std::string(scenarios[i].label) + " cores others" + on, others, 2);
  }
}

struct ProcessFigures {
  bool alive = false;  // a process that has exited (a zombie too) has no resident memory
  double rss_mb = 0;
  int threads = 0;
};

// "4,64" -> {4, 64}
std::vector<int> counts(const std::string& list) {
  std::vector<int> out;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    out.push_back(std::stoi(list.substr(from, comma - from)));
    from = comma + 1;
  }
  return out;
}

ProcessFigures process_figures(int pid) {
  ProcessFigures figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kilobytes = 0;
      status >> kilobytes;
      figures.rss_mb = kilobytes / 1024.0;
      figures.alive = true;
    } else if (key == "Threads:") {
      status >> figures.threads;
    }
    status.ignore(1 << 16, '\n');
  }
  return figures;
}

struct Delivery {
  double p50_ms = 0;
  double p99_ms = 0;
  long long failures = 0;
};

// Sends one message at a time and waits for it on the recipient's stream: from the start of the
// POST to the event's arrival.
Delivery measure_delivery(const Settings& settings, const httplib::Headers& auth,
                          const std::string& path, kivd_bench::RecipientStream& recipient) {
  constexpr int warm_up = 20;
  auto client = make_client(settings);
  const std::string run = std::to_string(Clock::now().time_since_epoch().count());
  std::vector<double> latencies;
  Delivery delivery;
  for (int i = 0; i < warm_up + settings.deliveries; ++i) {
    const std::string client_id = "event-" + run + "-" + std::to_string(i);
    const std::string body = Json{
        {"kind", "text"},
        {"body", "event " + std::to_string(i)},
        {"client_message_id",
         client_id}}.dump();
    const auto start = Clock::now();
    auto result = client->Post(path, auth, body, "application/json");
    std::optional<Clock::time_point> arrived;
    if (result && result->status == 201)
      arrived = recipient.wait_for(client_id, std::chrono::seconds(5));
    if (i < warm_up) continue;
    if (!arrived) {
      ++delivery.failures;
      continue;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(*arrived - start).count());
  }
  if (latencies.empty()) return delivery;
  std::sort(latencies.begin(), latencies.end());
  delivery.p50_ms = latencies[latencies.size() / 2];
  delivery.p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return delivery;
}

// A file descriptor per stream on this side too.
void raise_open_file_limit(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= static_cast<rlim_t>(wanted))
    return;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::string sign_in(httplib::SSLClient& client, const std::string& who,
                    const std::string& password) {
  return must(
      client.Post("/v1/auth/sign-in", Json{{"identifier", who}, {"password", password}}.dump(),
                  "application/json"),
      200)["token"];
}

// Event streams. The recipient (anna_b) gets demo's messages on her one stream; the other streams
// belong to lena_k, who gets nothing, and stay idle. kivd may refuse some or die: what it held is
// the figure.
void event_streams(const Settings& settings, const std::vector<Scenario>& scenarios,
                   const httplib::Headers& demo_auth) {
  raise_open_file_limit(settings.streams + 256);
  auto setup = make_client(settings);
  const std::string anna = sign_in(*setup, "anna_b", settings.password);
  const std::string lena = sign_in(*setup, "lena_k", settings.password);
  const std::string anna_id =
      must(setup->Get("/v1/auth/me", {{"Authorization", "Bearer " + anna}}), 200)["id"];
  std::string path;
  const Json listed = must(setup->Get("/v1/communication/conversations", demo_auth), 200);
  for (const auto& conversation : listed["conversations"]) {
    const auto& members = conversation["member_user_ids"];
    if (conversation["kind"] == "direct" &&
        std::find(members.begin(), members.end(), anna_id) != members.end())
      path =
          "/v1/communication/conversations/" + conversation["id"].get<std::string>() + "/messages";
  }
  if (path.empty()) throw std::runtime_error("demo has no direct conversation with anna_b");

  const ProcessFigures none = process_figures(settings.pid);
  std::vector<Result> with;
  Delivery one;
  Delivery many;
  ProcessFigures single;
  ProcessFigures full;
  double open_seconds = 0;
  int opened = 0;
  int failed = 0;
  int ended = 0;
  std::string first_failure;
  {
    kivd_bench::RecipientStream recipient(settings.port, settings.ca, anna);
    if (!recipient.opened(std::chrono::seconds(10)))
      throw std::runtime_error("the recipient's stream did not open");
    single = process_figures(settings.pid);
    one = measure_delivery(settings, demo_auth, path, recipient);

    const auto opening = Clock::now();
    kivd_bench::IdleStreams idle(settings.port, settings.ca, lena, settings.streams - 1);
    open_seconds = std::chrono::duration<double>(Clock::now() - opening).count();
    opened = idle.opened();
    failed = idle.failed();
    first_failure = idle.first_failure();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    full = process_figures(settings.pid);
    ended = idle.ended();  // before the timings below, which a dying server would end anyway
    many = measure_delivery(settings, demo_auth, path, recipient);
    for (const auto& scenario : scenarios)
      with.push_back(measure(settings, settings.connections.front(), scenario.request));
  }
  // The recipient's stream counts: it is one of the streams kivd holds.
  const int n = settings.streams;
  const int held = opened + 1 - ended;
  const bool known = settings.pid > 0 && none.alive;

  std::printf(
      "\nkivd event streams: %d asked (%d idle ones of a user who gets nothing, 1 of the "
      "recipient), "
      "%d opened in %.1f s, %d failed to open, %d of them ended by the server since; %d messages "
      "timed from "
      "send to arrival on the recipient's stream\n",
      n, n - 1, opened + 1, open_seconds, failed, ended, settings.deliveries);
  if (!first_failure.empty()) std::printf("first that did not open: %s\n", first_failure.c_str());
  if (known && !full.alive) std::printf("kivd is gone: it died while the streams were open\n");
  std::printf("%-38s %12s %12s %12s\n", "figure", "no streams", "1 stream",
              (std::to_string(held) + " held").c_str());
  std::printf("%-38s %12s %12.2f %12.2f\n", "send -> event p50 ms", "-", one.p50_ms, many.p50_ms);
  std::printf("%-38s %12s %12.2f %12.2f\n", "send -> event p99 ms", "-", one.p99_ms, many.p99_ms);
  std::printf("%-38s %12s %12lld %12lld\n", "send -> event lost", "-", one.failures, many.failures);
  if (known) {
    std::printf("%-38s %12.1f %12.1f %12.1f\n", "kivd RSS MB", none.rss_mb, single.rss_mb,
                full.rss_mb);
    std::printf("%-38s %12d %12d %12d\n", "kivd threads", none.threads, single.threads,
                full.threads);
  }
  std::printf("\nrequests on %d connections with the streams open\n", settings.connections.front());
  std::printf("%-38s %12s %9s %9s %9s\n", "scenario", "requests/s", "p50 ms", "p99 ms", "failed");
  for (std::size_t i = 0; i < scenarios.size(); ++i)
    std::printf("%-38s %12.0f %9.2f %9.2f %9lld\n", scenarios[i].name, with[i].requests_per_second,
                with[i].p50_ms, with[i].p99_ms, with[i].failures);

  figure("event streams asked", n);
  figure("event streams held (200, still open)", held);
  figure("event streams that did not open", failed);
  figure("seconds to open the streams", open_seconds, 1);
  if (known) {
    figure("kivd RSS MB, no streams", none.rss_mb, 1);
    figure("kivd RSS MB, streams held", full.rss_mb, 1);
    if (held > 0 && full.alive)
      figure("kivd RSS KB per held stream", (full.rss_mb - none.rss_mb) * 1024 / held, 1);
    figure("kivd threads, no streams", none.threads);
    figure("kivd threads, streams held", full.threads);
  }
  figure("send -> event p50 ms, 1 stream", one.p50_ms, 2);
  figure("send -> event p99 ms, 1 stream", one.p99_ms, 2);
  figure("send -> event p50 ms, streams held", many.p50_ms, 2);
  figure("send -> event p99 ms, streams held", many.p99_ms, 2);
  figure("send -> event lost, streams held", static_cast<double>(many.failures));
  const std::string on = std::to_string(settings.connections.front()) + " conn, streams held";
  long long failed_requests = 0;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    figure(std::string(scenarios[i].label) + " requests/s, " + on, with[i].requests_per_second);
    failed_requests += with[i].failures + with[i].stalled;
  }
  figure("requests failed or stalled, " + on, static_cast<double>(failed_requests));
}

// One keep-alive client times GET /v1/health alone and then while header floods run.
void header_flood(const Settings& settings, const Scenario& health) {
  const Result unloaded = measure(settings, 1, health.request);
  const ProcessFigures before = process_figures(settings.pid);
  std::atomic<bool> sampling{true};
  double peak_mb = before.rss_mb;
  std::thread sampler([&] {
    while (sampling) {
      peak_mb = std::max(peak_mb, process_figures(settings.pid).rss_mb);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  Result flooded;
  long long flood_bytes = 0;
  int flood_connections = 0;
  {
    kivd_bench::HeaderFlood flood(settings.port, settings.ca, settings.flood_connections,
                                  settings.flood_seconds,
                                  static_cast<long long>(settings.flood_megabytes) << 20);
    // The window starts half a second into the flood and ends before it does.
    flooded = measure(settings, 1, health.request, std::max(1.0, settings.flood_seconds - 1.0));
    flood_bytes = flood.bytes_sent();
    flood_connections = flood.connections_opened();
  }
  sampling = false;
  sampler.join();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ProcessFigures after = process_figures(settings.pid);
  const bool known = settings.pid > 0 && before.alive;

  std::printf(
      "\nheader flood: %d connections sending endless header lines for %.1f s (at most %d MB "
      "each); "
      "%.0f MB sent on %d connections\n",
      settings.flood_connections, settings.flood_seconds, settings.flood_megabytes,
      static_cast<double>(flood_bytes) / (1 << 20), flood_connections);
  if (known && !after.alive) std::printf("kivd is gone: it died under the flood\n");
  std::printf("%-38s %12s %9s %9s %9s %9s\n", "GET /v1/health, 1 connection", "requests/s",
              "p50 ms", "p99 ms", "failed", "stalled");
  for (const auto& [name, result] :
       {std::pair<const char*, const Result*>{"unloaded", &unloaded},
        std::pair<const char*, const Result*>{"under the flood", &flooded}})
    std::printf("%-38s %12.0f %9.2f %9.2f %9lld %9d\n", name, result->requests_per_second,
                result->p50_ms, result->p99_ms, result->failures, result->stalled);
  if (known)
    std::printf("kivd RSS MB: %.1f before, %.1f at most during the flood, %.1f a second after it\n",
                before.rss_mb, peak_mb, after.rss_mb);

  figure("health p99 ms, unloaded", unloaded.p99_ms, 2);
  figure("health p99 ms, under the header floods", flooded.p99_ms, 2);
  figure("health p99 under floods / unloaded",
         unloaded.p99_ms > 0 ? flooded.p99_ms / unloaded.p99_ms : 0.0, 2);
  figure("health requests failed or stalled under the floods",
         static_cast<double>(flooded.failures + flooded.stalled));
  if (known) {
    figure("kivd RSS growth MB during the floods", peak_mb - before.rss_mb, 1);
    figure("kivd RSS growth MB a second after the floods", after.rss_mb - before.rss_mb, 1);
    // How much of what it read kivd keeps: the growth alone depends on how fast it reads.
    if (flood_bytes > 0)
      figure("kivd RSS growth per flood MB sent",
             (peak_mb - before.rss_mb) * (1 << 20) / static_cast<double>(flood_bytes), 2);
  }
  figure("flood MB sent", static_cast<double>(flood_bytes) / (1 << 20));
  figure("flood connections opened", flood_connections);
}

}  // namespace

int main(int argc, char** argv) {
  // Hanging up TLS streams can make OpenSSL write on a shut socket: EPIPE, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  std::string phases;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--port")
      settings.port = std::stoi(value);
    else if (flag == "--ca")
      settings.ca = value;
    else if (flag == "--connections")
      settings.connections = counts(value);
    else if (flag == "--seconds")
      settings.seconds = std::stod(value);
    else if (flag == "--password")
      settings.password = value;
    else if (flag == "--streams")
      settings.streams = std::stoi(value);
    else if (flag == "--pid")
      settings.pid = std::stoi(value);
    else if (flag == "--deliveries")
      settings.deliveries = std::stoi(value);
    else if (flag == "--phases")
      phases = value;
    else if (flag == "--flood-connections")
      settings.flood_connections = std::stoi(value);
    else if (flag == "--flood-seconds")
      settings.flood_seconds = std::stod(value);
    else if (flag == "--flood-megabytes")
      settings.flood_megabytes = std::stoi(value);
    else if (flag == "--outbox")
      settings.outbox = value;
    else if (flag == "--senders")
      settings.senders = std::stoi(value);
    else if (flag == "--cpu-of")
      settings.watched.push_back(kivd_bench::parse_watched(value));
  }
  if (phases.empty()) phases = settings.streams > 0 ? "requests,streams" : "requests";
  for (std::size_t from = 0; from <= phases.size();) {
    const std::size_t comma = std::min(phases.find(',', from), phases.size());
    settings.phases.insert(phases.substr(from, comma - from));
    from = comma + 1;
  }
  const auto phase = [&settings](const char* name) { return settings.phases.count(name) != 0; };
  if (settings.port == 0 || settings.ca.empty() || settings.connections.empty() ||
      (phase("streams") && settings.streams < 1)) {
    std::fprintf(
        stderr,
        "usage: kivd_load --port N --ca FILE [--pid KIVD_PID] [--phases requests,streams,flood]\n"
        "  [--connections N[,N...]] [--seconds S] [--streams N] [--deliveries N]\n"
        "  [--flood-connections N] [--flood-seconds S] [--flood-megabytes N]\n"
        "  [--outbox KIVD_OUTBOX [--senders N]] [--cpu-of NAME=PID[,PID...]]...\n");
    return 2;
  }

  try {
    httplib::Headers auth;
    std::string messages_path;
    std::size_t page = 0;
    if (phase("requests") || phase("streams")) {
      // Sign in as the demo user, find a conversation, and fill the feed to a full page.
      auto setup = make_client(settings);
      auth = {{"Authorization", "Bearer " + sign_in(*setup, "demo", settings.password)}};
      const Json conversations = must(setup->Get("/v1/communication/conversations", auth), 200);
      messages_path = "/v1/communication/conversations/" +
                      conversations["conversations"][0]["id"].get<std::string>() + "/messages";
      for (int i = 0; i < 60; ++i)
        must(setup->Post(
                 "/v1/social/live/posts", auth,
                 Json{{"body", "Load test post number " + std::to_string(i) + " with a few words"},
                      {"audience", i % 3 == 0 ? "followers" : "public"},
                      {"post_type", "post"}}
                     .dump(),
                 "application/json"),
             201);
      page = must(setup->Get("/v1/social/live/feed?mode=latest&q=", auth), 200)["posts"].size();
    }
    std::vector<kivd_bench::SpreadSender> senders;
    if (phase("requests") && !settings.outbox.empty())
      senders = kivd_bench::register_spread_senders(
          settings.port, settings.ca, settings.outbox, settings.password,
          settings.senders > 0
              ? settings.senders
              : *std::max_element(settings.connections.begin(), settings.connections.end()));

    std::vector<Scenario> scenarios = {
        {"static 200 (GET /v1/health)", "static", "",
         [](httplib::SSLClient& client, long long) {
           auto result = client.Get("/v1/health");
           return result && result->status == 200;
         }},
        {"feed read (GET live feed, 50 posts)", "feed read", "feed",
         [&auth](httplib::SSLClient& client, long long) {
           auto result = client.Get("/v1/social/live/feed?mode=latest&q=", auth);
           return result && result->status == 200;
         }},
        {"message send (POST messages)", "message send", "send",
         [&auth, &messages_path](httplib::SSLClient& client, long long sequence) {
           const std::string body =
               Json{{"kind", "text"},
                    {"body", "load message " + std::to_string(sequence)},
                    {"client_message_id",
                     "load-" + std::to_string(sequence) + "-" +
                         std::to_string(Clock::now().time_since_epoch().count())}}
                   .dump();
           auto result = client.Post(messages_path, auth, body, "application/json");
           return result && result->status == 201;
         }},
    };
    // Each connection sends as a sender of its own (the worker's number is the sequence's high
    // half), so sends share neither a conversation's row nor a user's event counter.
    if (!senders.empty())
      scenarios.push_back({"sends spread over many conversations", "spread send", "spread send",
                           [&senders](httplib::SSLClient& client, long long sequence) {
                             const auto& sender =
                                 senders[static_cast<std::size_t>(sequence >> 32) % senders.size()];
                             const std::string body =
                                 Json{{"kind", "text"},
                                      {"body", "spread message " + std::to_string(sequence)},
                                      {"client_message_id",
                                       "spread-" + std::to_string(sequence) + "-" +
                                           std::to_string(Clock::now().time_since_epoch().count())}}
                                     .dump();
                             auto result = client.Post(sender.messages_path, sender.auth, body,
                                                       "application/json");
                             return result && result->status == 201;
                           }});

    std::printf("kivd load: keep-alive HTTPS connections, %.1f s per scenario, loopback, %u cores",
                settings.seconds, std::thread::hardware_concurrency());
    if (page > 0) std::printf(", feed page of %zu posts", page);
    if (!senders.empty())
      std::printf(", spread sends by %zu senders, each in a conversation of its own",
                  senders.size());
    std::printf("\n");
    if (phase("requests")) {
      for (const int connections : settings.connections) {
        std::printf("\n%d connections\n", connections);
        std::printf("%-38s %12s %9s %9s %9s %9s %9s %11s %11s\n", "scenario", "requests/s",
                    "p50 ms", "p99 ms", "failed", "stalled", "vs static", "kivd us/req",
                    "load us/req");
        // The first scenario is the baseline of the others.
        std::vector<Result> results;
        for (const auto& scenario : scenarios) {
          results.push_back(measure(settings, connections, scenario.request));
          print_result(scenario.name, results.back(), results.front().requests_per_second);
        }
        const Result& baseline = results.front();
        const std::string on = ", " + std::to_string(connections) + " conn";
        long long failed = 0;
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
          const Result& result = results[i];
          figure(std::string(scenarios[i].label) + " requests/s" + on, result.requests_per_second);
          figure(std::string(scenarios[i].label) + " p99 ms" + on, result.p99_ms, 2);
          failed += result.failures + result.stalled;
          if (i == 0) continue;
          const double ratio = baseline.requests_per_second > 0
                                   ? result.requests_per_second / baseline.requests_per_second
                                   : 0.0;
          figure(std::string(scenarios[i].ratio_label) + "/static requests/s" + on, ratio, 2);
          std::printf(
              "@summary|kivd %s, %d connections, requests/s|%.0f|static 200 on as many "
              "connections|%.0f|%.2f\n",
              scenarios[i].name, connections, result.requests_per_second,
              baseline.requests_per_second, ratio);
          std::printf(
              "@summary|kivd %s, %d connections, p99 ms|%.2f|static 200 on as many "
              "connections|%.2f|%.2f\n",
              scenarios[i].name, connections, result.p99_ms, baseline.p99_ms,
              baseline.p99_ms > 0 ? result.p99_ms / baseline.p99_ms : 0.0);
        }
        figure("requests failed or stalled" + on, static_cast<double>(failed));
        if (!settings.watched.empty()) print_cores(settings, scenarios, results, connections);
      }
    }
    if (phase("streams")) event_streams(settings, scenarios, auth);
    if (phase("flood")) header_flood(settings, scenarios.front());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kivd_load: %s\n", failure.what());
    return 1;
  }
  return 0;
}

// Drives a running kivd with keep-alive HTTPS clients and prints one table: requests per second
// and p50/p99 latency of feed reads and message sends, beside a static reply of the same server.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
  int port = 0;
  std::string ca;
  int connections = 4;
  double seconds = 4.0;
  std::string password = "KivDemo!2026";
};

struct Result {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long long failures = 0;
};

std::unique_ptr<httplib::SSLClient> make_client(const Settings& settings) {
  auto client = std::make_unique<httplib::SSLClient>("localhost", settings.port);
  client->set_ca_cert_path(settings.ca);
  client->enable_server_certificate_verification(true);
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_url_encode(false);
  return client;
}

// One request of a scenario on the given client; true when the status was the expected one.
using Request = std::function<bool(httplib::SSLClient&, long long sequence)>;

Result measure(const Settings& settings, const Request& request) {
  std::atomic<bool> measuring{false};
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> latencies(settings.connections);
  std::vector<long long> failures(settings.connections, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < settings.connections; ++w) {
    workers.emplace_back([&, w] {
      auto client = make_client(settings);
      long long sequence = static_cast<long long>(w) << 32;
      while (!stop) {
        const auto start = Clock::now();
        const bool ok = request(*client, sequence++);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!measuring) continue;  // the warm-up opens connections and fills caches
        latencies[w].push_back(elapsed);
        if (!ok) ++failures[w];
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measuring = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
  measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& worker : workers) worker.join();

  std::vector<double> all;
  Result result;
  for (int w = 0; w < settings.connections; ++w) {
    all.insert(all.end(), latencies[w].begin(), latencies[w].end());
    result.failures += failures[w];
  }
  if (all.empty()) return result;
  std::sort(all.begin(), all.end());
  result.requests_per_second = static_cast<double>(all.size()) / elapsed;
  result.p50_ms = all[all.size() / 2];
  result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return result;
}

Json must(const httplib::Result& result, int status) {
  if (!result) throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
  if (result->status != status)
    throw std::runtime_error("unexpected status " + std::to_string(result->status) + ": " + result->body);
  return Json::parse(result->body);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--port") settings.port = std::stoi(value);
    else if (flag == "--ca") settings.ca = value;
    else if (flag == "--connections") settings.connections = std::stoi(value);
    else if (flag == "--seconds") settings.seconds = std::stod(value);
    else if (flag == "--password") settings.password = value;
  }
  if (settings.port == 0 || settings.ca.empty()) {
    std::fprintf(stderr, "usage: kivd_load --port N --ca FILE [--connections N] [--seconds S]\n");
    return 2;
  }

  try {
    // Sign in as the demo user, find a conversation, and fill the feed to a full page.
    auto setup = make_client(settings);
    const Json session = must(setup->Post("/v1/auth/sign-in",
                                          Json{{"identifier", "demo"}, {"password", settings.password}}.dump(),
                                          "application/json"),
                              200);
    const httplib::Headers auth = {{"Authorization", "Bearer " + session["token"].get<std::string>()}};
    const Json conversations = must(setup->Get("/v1/communication/conversations", auth), 200);
    const std::string messages_path = "/v1/communication/conversations/" +
                                      conversations["conversations"][0]["id"].get<std::string>() +
                                      "/messages";
    for (int i = 0; i < 60; ++i)
      must(setup->Post("/v1/social/live/posts", auth,
                       Json{{"body", "Load test post number " + std::to_string(i) + " with a few words"},
                            {"audience", i % 3 == 0 ? "followers" : "public"},
                            {"post_type", "post"}}
                           .dump(),
                       "application/json"),
           201);
    const std::size_t page = must(setup->Get("/v1/social/live/feed?mode=latest&q=", auth), 200)["posts"].size();

    struct Scenario {
      const char* name;
      Request request;
    };
    const Scenario scenarios[] = {
        {"static 200 (GET /v1/health)",
         [](httplib::SSLClient& client, long long) {
           auto result = client.Get("/v1/health");
           return result && result->status == 200;
         }},
        {"feed read (GET live feed, 50 posts)",
         [&auth](httplib::SSLClient& client, long long) {
           auto result = client.Get("/v1/social/live/feed?mode=latest&q=", auth);
           return result && result->status == 200;
         }},
        {"message send (POST messages)",
         [&auth, &messages_path](httplib::SSLClient& client, long long sequence) {
           const std::string body = Json{{"kind", "text"},
                                         {"body", "load message " + std::to_string(sequence)},
                                         {"client_message_id", "load-" + std::to_string(sequence) + "-" +
                                                                   std::to_string(Clock::now().time_since_epoch().count())}}
                                        .dump();
           auto result = client.Post(messages_path, auth, body, "application/json");
           return result && result->status == 201;
         }},
    };

    std::printf("kivd load: %d keep-alive HTTPS connections, %.1f s per scenario, loopback, %u cores, "
                "feed page of %zu posts\n",
                settings.connections, settings.seconds, std::thread::hardware_concurrency(), page);
    std::printf("%-38s %12s %9s %9s %9s %9s\n", "scenario", "requests/s", "p50 ms", "p99 ms",
                "failed", "vs static");
    // The first scenario is the baseline of the others.
    double baseline = 0;
    for (const auto& scenario : scenarios) {
      const bool isBaseline = &scenario == &scenarios[0];
      const Result result = measure(settings, scenario.request);
      if (isBaseline) baseline = result.requests_per_second;
      std::printf("%-38s %12.0f %9.2f %9.2f %9lld %8.0f%%\n", scenario.name, result.requests_per_second,
                  result.p50_ms, result.p99_ms, result.failures,
                  baseline > 0 ? 100.0 * result.requests_per_second / baseline : 0.0);
      if (!isBaseline)
        std::printf("@summary|kivd %s, requests/s|%.0f|static 200 on the same connections|%.0f|%.2f\n", scenario.name,
                    result.requests_per_second, baseline, baseline > 0 ? result.requests_per_second / baseline : 0.0);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kivd_load: %s\n", failure.what());
    return 1;
  }
  return 0;
}

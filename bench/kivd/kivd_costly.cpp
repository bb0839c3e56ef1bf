// What a client without an account can make kivd spend, against a running kivd at its packaged
// settings (Argon2id "interactive" hashing):
//   parse   a 250 KB body of distinct keys, timed alone (the median of several);
//   hashing --connections (64) keep-alive connections send sign-ins with random identifiers and
//           registrations with made-up verification tokens for --seconds (20). Meanwhile one
//           client asks GET /v1/health every 20 ms, and after two seconds a real user (demo)
//           signs in from 127.0.0.2, trying again on 503 as its Retry-After says. Figures: health
//           p50/p99, how long the user took to get in, kivd's memory growth, the replies.
// Prints a table and "@figure|name|value" lines for bench/kivd/run.
#include "load_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Port, CA file and pid have no usable default; main refuses to run until all three are given.
struct Settings {
  int port = 0;
  std::string ca;
  int pid = 0;
  int connections = 64;
  double seconds = 20;
  std::string user = "demo";
  std::string password = "KivDemo!2026";
};

using kivd_bench::figure;

std::unique_ptr<httplib::SSLClient> make_client(const Settings& settings) {
  auto client = kivd_bench::https_client(settings.port, settings.ca);
  client->set_read_timeout(30, 0);
  return client;
}

// Looks up the VmRSS line and converts it from kilobytes: 51200 becomes 50 MB. A process that has
// gone, or a status without that line, gives 0.
double resident_mb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
    // Drops the rest of the line so that the next read starts at a key and not at a value.
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes its own copy, so sorting leaves the caller's samples in their order. The index is rounded
// down: of 7 samples, 0.5 picks index 3, the median, and 1.0 picks index 6, the slowest. No
// samples give 0.
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// One POST over a TLS connection of its own from `source` (a loopback address): the status and
// the reply's head, or nothing when no reply came.
struct Answer {
  int status = 0;
  std::string head;
};

// Works on a raw socket so that the source address can be bound before connecting; that makes the
// request come from another loopback address than the flood's. A failure at any stage before a
// status line is read leaves status at 0, which callers take as no reply. The 30 s timeouts apply
// to each socket send and receive, not to the whole exchange.
Answer post_from(const Settings& settings, const char* source, const std::string& path,
                 const std::string& body) {
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  timeval timeout{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !context ||
      SSL_CTX_load_verify_locations(context.get(), settings.ca.c_str(), nullptr) != 1) {
    ::close(fd);
    return answer;
  }
  // Has to come before SSL_new, which copies the verification mode from the context into the
  // connection.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
  SSL_set_fd(tls.get(), fd);
  SSL_set_tlsext_host_name(tls.get(), "localhost");
  SSL_set1_host(tls.get(), "localhost");
  const std::string request = "POST " + path +
                              " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  if (SSL_connect(tls.get()) == 1 &&
      SSL_write(tls.get(), request.data(), static_cast<int>(request.size())) > 0) {
    std::string received;
    char chunk[4096];
    // The head may arrive in pieces, so the search runs over everything received and also finds a
    // blank line split between two chunks. Reading stops there; the body is not needed.
    for (int got; received.find("\r\n\r\n") == std::string::npos &&
                  (got = SSL_read(tls.get(), chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(got));
    if (received.rfind("HTTP/1.", 0) == 0 && received.size() > 12) {
      // In "HTTP/1.1 200 OK" the status code starts at index 9, after the eight characters of the
      // version and a space.
      answer.status = std::atoi(received.substr(9, 3).c_str());
      answer.head = received.substr(0, received.find("\r\n\r\n"));
    }
  }
  ::close(fd);
  return answer;
}

void parse_cost(const Settings& settings) {
  std::string body = R"({"email":"keys@example.test")";
  // Appends k0, k1, k2 and so on until the body reaches 256000 bytes, so it ends at most one key
  // over that and is still printed as 250 KB.
  for (int key = 0; body.size() < 250 * 1024; ++key) body += ",\"k" + std::to_string(key) + "\":0";
  body += "}";
  auto client = make_client(settings);
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const auto start = Clock::now();
    auto result = client->Post("/v1/auth/otp/email/request", body, "application/json");
    times.push_back(milliseconds(Clock::now() - start));
    if (!result) std::printf("the body of distinct keys got no answer\n");
  }
  std::printf(
      "\na body of %zu KB with distinct keys (POST /v1/auth/otp/email/request): median %.1f ms, "
      "slowest %.1f ms\n",
      body.size() / 1024, quantile(times, 0.5), quantile(times, 1.0));
  figure("250 KB body of distinct keys, ms", quantile(times, 0.5), 1);
}

// Runs three kinds of threads against one deadline: the flood's clients, a health prober and one
// user signing in. The mutex guards the reply counts and the health times. The user's figures need
// no lock, because one thread writes them and they are read only after every thread has been
// joined.
void hashing_flood(const Settings& settings) {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(settings.seconds));
  // Read before any thread starts, so growth is measured from the state before the flood.
  const double before_mb = resident_mb(settings.pid);
  std::atomic<double> peak_mb{before_mb};
  std::mutex mutex;
  std::map<int, long long> replies;
  std::vector<double> health;
  std::optional<double> user_seconds;
  int user_tries = 0;

  std::vector<std::thread> threads;
  for (int client = 0; client < settings.connections; ++client)
    threads.emplace_back([&, client] {
      auto api = make_client(settings);
      // The deadline is checked between requests, so one already sent is still waited for and the
      // run can last longer than the seconds asked for.
      for (long long round = 0; Clock::now() < until; ++round) {
        // The separator keeps nonces distinct between threads: client 1 in round 23 gives "1_23",
        // client 12 in round 3 gives "12_3".
        const std::string nonce = std::to_string(client) + "_" + std::to_string(round);
        // Even clients sign in and odd ones register, so the default 64 connections split into 32
        // of each.
        const Json body =
            client % 2 == 0
                ? Json{{"identifier", "nobody_" + nonce}, {"password", "Wrong!pass12"}}
                : Json{
                      {"username", "bogus_" + nonce}, {"email", "bogus_" + nonce + "@example.test"},
                      {"password", "Wrong!pass12"},   {"display_name", "Bogus"},
                      {"preferred_language", "en"},   {"verification_token", "made-up-" + nonce}};
        auto result = api->Post(client % 2 == 0 ? "/v1/auth/sign-in" : "/v1/auth/register",
                                body.dump(), "application/json");
        std::lock_guard lock(mutex);
        // Requests that got no reply are counted under 0, which is no HTTP status.
        ++replies[result ? result->status : 0];
      }
    });
  threads.emplace_back([&] {
    auto api = make_client(settings);
    while (Clock::now() < until) {
      const auto start = Clock::now();
      auto result = api->Get("/v1/health");
      const double took = milliseconds(Clock::now() - start);
      {
        std::lock_guard lock(mutex);
        // A probe that fails or is refused counts as 30 s, the read timeout; a quick refusal would
        // otherwise improve the percentiles.
        health.push_back(result && result->status == 200 ? took : 30000.0);
      }
      // Only this thread writes the peak after its initial value, so a separate load and store
      // lose no update.
      peak_mb = std::max(peak_mb.load(), resident_mb(settings.pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  threads.emplace_back([&] {
    // Lets the flood build up first. With a run of two seconds or less the loop below makes no try
    // at all.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Set once before the loop, so the figure includes refused tries and the waits between them:
    // two refusals make it more than 2 s.
    const auto start = Clock::now();
    const std::string body =
        Json{{"identifier", settings.user}, {"password", settings.password}}.dump();
    while (Clock::now() < until) {
      ++user_tries;
      const Answer answer = post_from(settings, "127.0.0.2", "/v1/auth/sign-in", body);
      if (answer.status == 200) {
        user_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return;
      }
      // Only 503 is worth another try. Any other status, or no reply, ends the attempts and leaves
      // user_seconds empty.
      if (answer.status != 503) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));  // its Retry-After
    }
  });
  for (auto& thread : threads) thread.join();
  const double grown = peak_mb - before_mb;

  std::string counts;
  for (const auto& [status, count] : replies)
    counts += " " + std::to_string(status) + ": " + std::to_string(count);
  std::printf(
      "\n%d connections sending sign-ins with random identifiers and registrations with "
      "made-up verification tokens for %.0f s\n",
      settings.connections, settings.seconds);
  std::printf("replies:%s\n", counts.c_str());
  std::printf("GET /v1/health every 20 ms meanwhile: p50 %.1f ms, p99 %.1f ms, slowest %.1f ms\n",
              quantile(health, 0.5), quantile(health, 0.99), quantile(health, 1.0));
  if (user_seconds)
    std::printf("%s signing in from 127.0.0.2 got in after %.2f s (%d tries)\n",
                settings.user.c_str(), *user_seconds, user_tries);
  else
    std::printf("%s signing in from 127.0.0.2 did not get in (%d tries)\n", settings.user.c_str(),
                user_tries);
  std::printf("kivd RSS MB: %.1f before, %.1f at most during the flood (+%.1f)\n", before_mb,
              peak_mb.load(), grown);

  figure("health p99 ms during the sign-in flood", quantile(health, 0.99), 1);
  // -1 stands for a user who did not get in, since 0 would read as an instant sign-in.
  figure("seconds until a sign-in from elsewhere got in", user_seconds.value_or(-1), 2);
  figure("kivd RSS growth MB during the sign-in flood", grown, 1);
  long long answered = 0;
  // Every HTTP status counts as answered, refusals such as 503 included; only the entry under 0 is
  // left out.
  for (const auto& [status, count] : replies) answered += status != 0 ? count : 0;
  figure("sign-in flood requests answered", static_cast<double>(answered));
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the server has closed would otherwise end the whole process by signal;
  // ignored, it comes back as a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  // Arguments are taken in pairs of flag and value, so a last flag without a value is not read.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--port")
      settings.port = std::stoi(value);
    else if (flag == "--ca")
      settings.ca = value;
    else if (flag == "--pid")
      settings.pid = std::stoi(value);
    else if (flag == "--connections")
      settings.connections = std::stoi(value);
    else if (flag == "--seconds")
      settings.seconds = std::stod(value);
    else if (flag == "--password")
      settings.password = value;
  }
  if (settings.port == 0 || settings.ca.empty() || settings.pid == 0) {
    std::fprintf(stderr,
                 "usage: kivd_costly --port N --ca FILE --pid KIVD_PID [--connections N] "
                 "[--seconds S] [--password DEMO_PASSWORD]\n");
    return 2;
  }
  std::printf("kivd, what a client without an account can make it spend; %u cores\n",
              std::thread::hardware_concurrency());
  // Runs before the flood and alone, so its times do not include waiting behind the flood's
  // requests.
  parse_cost(settings);
  hashing_flood(settings);
  return 0;
}

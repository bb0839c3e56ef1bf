// Clients that do not behave: endless or oversized requests, slow ones, too many connections,
// streams that are never read, refusals repeated many times. Each runs against the real kivd over
// TLS and checks the refusal, that kivd's memory stays bounded, and that an ordinary request is
// answered meanwhile: one client, with or without an account, must not grow or stall the server.
#include "event_stream.h"
#include "kivd_api.h"
#include "raw_tls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace kivd_test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A client whose connection kivd closed learns it from a failed write, not by being killed.
[[maybe_unused]] const bool broken_pipes_are_errors = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

constexpr long MB = 1024 * 1024;
// What kivd may grow by while a hostile client runs: room for allocator caches, far below
// keeping what such a client sends. AddressSanitizer holds up to 256 MB of freed memory in
// quarantine before it reuses any.
#if defined(__SANITIZE_ADDRESS__)
constexpr long memory_growth_bound = 64 * MB + 256 * MB;
#else
constexpr long memory_growth_bound = 64 * MB;
#endif
constexpr auto prompt = 5s;
// What a request that the old quadratic parse took seconds for may take now; a sanitized build
// on a busy machine runs everything several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto parse_bound = 8s;
#else
constexpr auto parse_bound = 2s;
#endif
// The p99 of GET /v1/health during a flood of costly requests, at most: generous, as the suite
// runs beside other tests on a small machine. Health that waits behind the flood takes seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long health_p99_bound_ms = 2000;
#else
constexpr long long health_p99_bound_ms = 500;
#endif

const std::string health_request = "GET /v1/health HTTP/1.1\r\nHost: localhost\r\n\r\n";

int status_of(const std::string& head) {
  if (head.rfind("HTTP/1.", 0) != 0 || head.size() < 12) return 0;
  return std::atoi(head.substr(9, 3).c_str());
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string shown(const std::string& bytes) { return bytes.substr(0, 300); }

RawTls::Duration left(Clock::time_point deadline) {
  return std::max(0ms, std::chrono::duration_cast<RawTls::Duration>(deadline - Clock::now()));
}

// The trusted proxy of the tests that need one, and where its connections come from; ordinary
// requests (the Watch) come from 127.0.0.1.
const std::string proxy_address = "127.0.0.3";

RawTls::Options from_proxy() {
  RawTls::Options options;
  options.source = proxy_address;
  return options;
}

std::string big_endian16(std::size_t value) {
  return {static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff)};
}

// A PROXY protocol v2 header: the signature, version and command, family and protocol, then
// the address block with its length.
std::string proxy_v2(unsigned char version_command, unsigned char family,
                     const std::string& block) {
  return std::string("\r\n\r\n\0\r\nQUIT\n", 12) + static_cast<char>(version_command) +
         static_cast<char>(family) + big_endian16(block.size()) + block;
}

// The address block of a relayed TCP connection from `source` to kivd.
std::string tcp_block(int family, const std::string& source) {
  const std::size_t size = family == AF_INET ? 4 : 16;
  std::string from(size, '\0');
  std::string to(size, '\0');
  inet_pton(family, source.c_str(), from.data());
  inet_pton(family, family == AF_INET ? "127.0.0.1" : "::1", to.data());
  return from + to + big_endian16(51234) + big_endian16(443);
}

std::string proxy_v2_tcp4(const std::string& source) {
  return proxy_v2(0x21, 0x11, tcp_block(AF_INET, source));
}

// Bytes on the connection before TLS starts (the PROXY header).
bool send_raw(RawTls& client, const std::string& bytes) {
  return ::send(client.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

// The access log's lines, each without its "kivd: " prefix.
std::vector<std::string> access_log(const KIVServerProcess& server) {
  std::ifstream log(server.errorPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("kivd: ", 0) == 0) lines.push_back(line.substr(6));
  return lines;
}

// Asks GET /v1/health every 100 ms from a thread of its own and notes kivd's peak resident
// memory, from construction until expect_healthy().
class Watch {
 public:
  explicit Watch(KIVServerProcess& server, long memory_allowed = 0)
      : server_(server),
        api_(server),
        baseline_(server.residentBytes()),
        peak_(baseline_),
        memory_bound_(memory_growth_bound + memory_allowed) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      for (int round = 0; round < 1000 && !stopping_; ++round) {
        lock.unlock();
        probe();
        lock.lock();
        wake_.wait_for(lock, 100ms, [this] { return stopping_; });
      }
    });
  }
  ~Watch() { stop(); }

  void expect_healthy(const std::string& what) {
    stop();
    probe();
    EXPECT_EQ(failures_, 0) << what << ": ordinary requests failed: " << failure_;
    EXPECT_LT(slowest_, prompt)
        << what << ": an ordinary request waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(slowest_).count() << " ms";
    EXPECT_LT(peak_ - baseline_, memory_bound_)
        << what << ": kivd grew from " << baseline_ / MB << " MB to " << peak_ / MB << " MB";
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void probe() {
    const auto start = Clock::now();
    try {
      peak_ = std::max(peak_, server_.residentBytes());
      const Reply reply = api_.get("/v1/health");
      if (reply.status != 200) {
        ++failures_;
        failure_ = "status " + std::to_string(reply.status);
      }
    } catch (const std::exception& error) {
      ++failures_;
      failure_ = error.what();
    }
    slowest_ = std::max(slowest_, Clock::now() - start);
  }

  KIVServerProcess& server_;
  Api api_;
  long baseline_;
  long peak_;
  long memory_bound_;
  int failures_ = 0;
  std::string failure_;
  Clock::duration slowest_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// A small body that inflates to `size` zero bytes: decoding it would take far more than the
// largest body kivd accepts.
std::string gzip_of_zeros(std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string zeros(MB, '\0');
  std::string out;
  char buffer[64 * 1024];
  for (std::size_t done = 0; done < size; done += zeros.size()) {
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(zeros.size());
    const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

const std::string& gzip_bomb() {
  static const std::string body = gzip_of_zeros(32 * MB);
  return body;
}

// ---------------------------------------------------------------------------------------------
// Requests that must be refused whole: the reply comes early and the connection closes, however
// much more the client has to send.

struct Refusal {
  int status;
  std::string error;  // the body's "error", when the reply has to carry one
};

struct HostileRequestCase {
  std::string name;
  std::function<std::string()> head;
  // Sent after a pause, unless the head alone was refused by then: a refusal that needs only the
  // head leaves no unread body behind to reset the connection before its reply is read.
  std::function<std::string()> body;
  std::string repeat;  // sent again and again after the head; empty: nothing more
  std::vector<Refusal> refusals;
  // A client still sending when the server hangs up may lose the reply to the reset; a request
  // the server could read whole has its reply read before the close.
  bool reply_required;
};

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

std::string fields(int count, const char* format) {
  std::string text;
  char line[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, format, i);
    text += line;
  }
  return text;
}

const std::string sign_in =
    "POST /v1/auth/sign-in HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";

std::vector<HostileRequestCase> hostile_requests() {
  return {
      {"EndlessHeaderLines",
       [] { return sign_in; },
       {},
       repeated("X-a: " + std::string(59, 'b') + "\r\n", 256),
       {{431, "headers_too_large"}},
       false},
      {"EndlessRequestLine",
       [] { return std::string("GET /v1/"); },
       {},
       std::string(16384, 'a'),
       {{431, "headers_too_large"}, {414, ""}},
       false},
      {"TenThousandSmallHeaders",
       [] {
         return "GET /v1/health HTTP/1.1\r\nHost: localhost\r\n" + fields(10000, "X-h%d: v\r\n") +
                "\r\n";
       },
       {},
       "",
       {{431, "headers_too_large"}},
       false},
      // Few bytes, many fields: the count has a limit of its own.
      {"MoreFieldsThanAllowed",
       [] {
         return "GET /v1/health HTTP/1.1\r\nHost: localhost\r\n" + fields(150, "h%d: v\r\n") +
                "\r\n";
       },
       {},
       "",
       {{431, "headers_too_large"}},
       true},
      {"EndlessChunkedBody",
       [] { return sign_in + "Transfer-Encoding: chunked\r\n\r\n"; },
       {},
       "4000\r\n" + std::string(0x4000, ' ') + "\r\n",
       {{413, "payload_too_large"}},
       false},
      {"ContentLengthBeyondMaxBody",
       [] { return sign_in + "Content-Length: 1048576\r\n\r\n"; },
       [] { return std::string(16384, ' '); },
       "",
       {{413, "payload_too_large"}},
       true},
      {"GzipBody",
       [] {
         return sign_in +
                "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip_bomb().size()) +
                "\r\n\r\n";
       },
       [] { return gzip_bomb(); },
       "",
       {{415, "unsupported_encoding"}},
       true},
  };
}

void PrintTo(const HostileRequestCase& row, std::ostream* out) { *out << row.name; }

class Request : public ::testing::TestWithParam<HostileRequestCase> {};

TEST_P(Request, IsRefusedAndTheConnectionClosed) {
  const HostileRequestCase& row = GetParam();
  KIVServerProcess server;  // the limits at their defaults
  Watch watch(server);
  RawTls client(server.port());
  ASSERT_TRUE(client.handshake());
  // With nothing more to send, flood() only waits for the close.
  RawTls::Flood flood;
  if (row.body) {
    flood = client.flood(row.head(), "", 64 * MB, 1s);
    if (!flood.closed) flood = client.flood(row.body(), "", 64 * MB, 6s);
  } else {
    flood = client.flood(row.head(), row.repeat, 64 * MB, 6s);
  }
  EXPECT_TRUE(flood.closed) << "still open after " << flood.sent / 1024
                            << " KiB sent; received: " << shown(client.received());

  const int status = status_of(client.first_line());
  if (row.reply_required || !client.received().empty()) {
    const auto refusal = std::find_if(row.refusals.begin(), row.refusals.end(),
                                      [&](const Refusal& r) { return r.status == status; });
    if (refusal == row.refusals.end()) {
      ADD_FAILURE() << "unexpected reply: " << shown(client.received());
    } else if (!refusal->error.empty()) {
      EXPECT_NE(client.received().find("\"error\":\"" + refusal->error + "\""), std::string::npos)
          << shown(client.received());
    }
  }
  watch.expect_healthy(row.name);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Request, ::testing::ValuesIn(hostile_requests()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Clients that hold a connection without using it: each is hung up on once its time is up.

struct SlowClientCase {
  std::string name;
  std::vector<std::string> flags;
  // Acts slowly and returns when the clock started; the client must be closed in
  // [1 s, 6 s] after it for a 2 s limit.
  std::function<Clock::time_point(RawTls&)> act;
  RawTls::Options client = {};  // where the client connects from
};

std::vector<SlowClientCase> slow_clients() {
  return {
      // A byte a second never lets a per-read timer fire: the whole head has a deadline.
      {"HeadOneByteASecond",
       {"--header-timeout", "2"},
       [](RawTls& client) {
         EXPECT_TRUE(client.handshake());
         const std::string head =
             "GET /v1/health HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(64, 'a');
         const auto start = Clock::now();
         for (std::size_t i = 0; i < 10 && i < head.size() && !client.closed(); ++i) {
           client.send(head.substr(i, 1), 1s);
           client.wait_closed(1s);
         }
         return start;
       }},
      {"TcpThatNeverStartsTls", {"--handshake-timeout", "2"}, [](RawTls&) { return Clock::now(); }},
      {"IdleKeepAlive",
       {"--idle-timeout", "2"},
       [](RawTls& client) {
         EXPECT_TRUE(client.handshake());
         EXPECT_TRUE(client.send(health_request));
         const auto head = client.next_head();
         EXPECT_EQ(status_of(head.value_or("")), 200);
         return Clock::now();
       }},
      // A trusted proxy's connection owes its header first; it and the TLS handshake after it
      // share the handshake's time, however the bytes trickle in.
      {"ProxyThatNeverSendsItsHeader",
       {"--trusted-proxy", proxy_address, "--handshake-timeout", "2"},
       [](RawTls&) { return Clock::now(); },
       from_proxy()},
      {"ProxyHeaderOneByteASecond",
       {"--trusted-proxy", proxy_address, "--handshake-timeout", "2"},
       [](RawTls& client) {
         const std::string header = proxy_v2_tcp4("203.0.113.9");
         const auto start = Clock::now();
         for (std::size_t i = 0; i < 10 && i < header.size() && !client.closed(); ++i) {
           send_raw(client, header.substr(i, 1));
           client.wait_closed(1s);
         }
         return start;
       },
       from_proxy()},
  };
}

void PrintTo(const SlowClientCase& row, std::ostream* out) { *out << row.name; }

class SlowClient : public ::testing::TestWithParam<SlowClientCase> {};

TEST_P(SlowClient, IsHungUpOnInTime) {
  const SlowClientCase& row = GetParam();
  KIVServerProcess server(row.flags);
  Watch watch(server);
  RawTls client(server.port(), row.client);
  const auto start = row.act(client);
  client.wait_closed(left(start + 10s));
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_TRUE(client.closed()) << "still open after " << after.count() << " ms";
  EXPECT_GE(after, 1s);
  EXPECT_LE(after, 6s);
  watch.expect_healthy(row.name);
}

INSTANTIATE_TEST_SUITE_P(Hostile, SlowClient, ::testing::ValuesIn(slow_clients()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------

// GET /v1/health on a connection that may be used again: its body is taken past as well.
bool served(RawTls& client) {
  if (!client.send(health_request, 2s)) return false;
  const auto head = client.next_head(2s);
  if (!head || status_of(*head) != 200) return false;
  const std::string text = lower(*head);
  const auto length = text.find("content-length:");
  return length != std::string::npos &&
         client.next_body(std::stoul(text.substr(length + std::strlen("content-length:"))), 2s)
             .has_value();
}

// One address cannot take every connection: past its share new ones are closed, the ones it
// holds keep working, and a place it gives back can be taken again. The ordinary requests come
// from another address (127.0.0.1; the crowd is 127.0.0.2).
TEST(HostileConnections, OneAddressHoldsNoMoreThanItsShare) {
  KIVServerProcess server({"--max-connections-per-address", "4"});
  Watch watch(server);
  RawTls::Options crowd;
  crowd.source = "127.0.0.2";
  std::vector<std::unique_ptr<RawTls>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawTls>(server.port(), crowd));
    ASSERT_TRUE(held.back()->handshake()) << "connection " << i;
    ASSERT_TRUE(served(*held.back())) << "connection " << i;
  }

  {
    RawTls extra(server.port(), crowd);
    if (extra.handshake(3s)) extra.send(health_request, 1s);
    EXPECT_TRUE(extra.wait_closed(3s)) << "a fifth connection from one address stayed open";
    EXPECT_EQ(extra.received().find("HTTP/1."), std::string::npos) << shown(extra.received());
  }
  for (std::size_t i = 0; i < held.size(); ++i)
    EXPECT_TRUE(served(*held[i])) << "held connection " << i;

  held.pop_back();
  // kivd learns of the hang-up a moment later: a few tries, bounded in count and time.
  bool again = false;
  const auto deadline = Clock::now() + 5s;
  for (int attempt = 0; attempt < 20 && !again && Clock::now() < deadline; ++attempt) {
    RawTls next(server.port(), crowd);
    again = next.handshake(2s) && served(next);
    if (!again) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(again) << "the place given back was not taken again";
  watch.expect_healthy("crowd");
}

// ---------------------------------------------------------------------------------------------
// Connections that begin with a PROXY protocol header: believed from the trusted proxy only and
// when valid, and then the client it names is the one kivd counts and logs.

struct ProxyHeaderCase {
  std::string name;
  std::string trusted;              // --trusted-proxy; the client connects from proxy_address
  std::vector<std::string> pieces;  // sent before TLS, a moment apart
  std::string client;               // served, and logged as this client; empty: closed before TLS
};

std::vector<ProxyHeaderCase> proxy_headers() {
  const std::string tcp4 = proxy_v2_tcp4("203.0.113.9");
  // A NOOP and a unique id, as a proxy may add them.
  const std::string tlvs = std::string("\x04", 1) + big_endian16(2) + "xx" +
                           std::string("\x05", 1) + big_endian16(8) + "unique-1";
  return {
      {"Tcp4NamesTheClient", proxy_address, {tcp4}, "203.0.113.9"},
      {"Tcp6NamesTheClient",
       proxy_address,
       {proxy_v2(0x21, 0x21, tcp_block(AF_INET6, "2001:db8::7"))},
       "2001:db8::7"},
      {"HeaderInPieces",
       proxy_address,
       {tcp4.substr(0, 5), tcp4.substr(5, 12), tcp4.substr(17)},
       "203.0.113.9"},
      {"TlvsAreSkipped",
       proxy_address,
       {proxy_v2(0x21, 0x11, tcp_block(AF_INET, "203.0.113.9") + tlvs)},
       "203.0.113.9"},
      // The proxy's health checks: its own address counts.
      {"LocalKeepsTheProxysAddress", proxy_address, {proxy_v2(0x20, 0x00, "")}, proxy_address},
      {"TrustedWithoutAHeader", proxy_address, {}, ""},
      {"VersionOneText", proxy_address, {"PROXY TCP4 203.0.113.9 127.0.0.1 51234 443\r\n"}, ""},
      {"LengthBeyondTheBound", proxy_address, {proxy_v2(0x21, 0x11, std::string(1000, 'x'))}, ""},
      {"RelayedWithoutAnAddress", proxy_address, {proxy_v2(0x21, 0x00, "")}, ""},
      // Anyone else is TLS from the first byte: a header there changes nothing, and fails.
      {"AnotherAddressSendsAHeader", "127.0.0.5", {tcp4}, ""},
      {"AnotherAddressIsItself", "127.0.0.5", {}, proxy_address},
  };
}

void PrintTo(const ProxyHeaderCase& row, std::ostream* out) { *out << row.name; }

class ProxyHeader : public ::testing::TestWithParam<ProxyHeaderCase> {};

TEST_P(ProxyHeader, IsBelievedFromTheTrustedProxyOnly) {
  const ProxyHeaderCase& row = GetParam();
  KIVServerProcess server({"--access-log", "--trusted-proxy", row.trusted});
  Watch watch(server);
  RawTls client(server.port(), from_proxy());
  for (std::size_t i = 0; i < row.pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(send_raw(client, row.pieces[i])) << "piece " << i;
  }
  if (row.client.empty()) {
    EXPECT_FALSE(client.handshake(3s)) << "TLS started";
    // A reset may meet the client's own write first: reading then finds the end.
    EXPECT_TRUE(client.closed() || client.wait_closed(2s)) << "the connection was left open";
    for (const auto& line : access_log(server))
      EXPECT_EQ(line.find("203.0.113.9"), std::string::npos) << line;
  } else {
    ASSERT_TRUE(client.handshake());
    EXPECT_TRUE(served(client));
    const auto lines = access_log(server);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), row.client + " GET /v1/health 200"), 1)
        << "access log:\n"
        << ::testing::PrintToString(lines);
  }
  watch.expect_healthy(row.name);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ProxyHeader, ::testing::ValuesIn(proxy_headers()),
                         [](const auto& info) { return info.param.name; });

// A trusted proxy's connection, once its header names the client, takes a place of that
// client's share: a client past it is closed, another client is not, and the proxy's own
// connections (LOCAL) have the proxy's share.
TEST(HostileProxy, EachClientTheProxyNamesHasItsOwnShare) {
  KIVServerProcess server({"--trusted-proxy", proxy_address, "--max-connections-per-address", "1"});
  Watch watch(server);
  auto connect_as = [&](const std::string& header) {
    auto client = std::make_unique<RawTls>(server.port(), from_proxy());
    EXPECT_TRUE(send_raw(*client, header));
    return client;
  };
  auto held = connect_as(proxy_v2_tcp4("203.0.113.9"));
  ASSERT_TRUE(held->handshake());
  ASSERT_TRUE(served(*held));

  auto again = connect_as(proxy_v2_tcp4("203.0.113.9"));
  EXPECT_FALSE(again->handshake(3s)) << "a second connection of one client was taken";
  auto other = connect_as(proxy_v2_tcp4("203.0.113.10"));
  ASSERT_TRUE(other->handshake());
  EXPECT_TRUE(served(*other));

  auto local = connect_as(proxy_v2(0x20, 0x00, ""));
  ASSERT_TRUE(local->handshake());
  EXPECT_TRUE(served(*local));
  auto second_local = connect_as(proxy_v2(0x20, 0x00, ""));
  EXPECT_FALSE(second_local->handshake(3s)) << "the proxy's own share was exceeded";

  EXPECT_TRUE(served(*held));
  watch.expect_healthy("clients behind a proxy");
}

// Connections in all are counted from the accept on, before a proxy's header has named anyone.
TEST(HostileProxy, AProxysConnectionCountsInAllBeforeItsHeader) {
  KIVServerProcess server({"--trusted-proxy", proxy_address, "--max-connections", "2"});
  RawTls first(server.port(), from_proxy());
  RawTls second(server.port(), from_proxy());
  std::this_thread::sleep_for(300ms);  // both accepted
  RawTls third(server.port());
  EXPECT_FALSE(third.handshake(3s)) << "a third connection was taken";
  EXPECT_TRUE(third.closed());
  ASSERT_TRUE(send_raw(first, proxy_v2_tcp4("203.0.113.9")));
  ASSERT_TRUE(first.handshake());
  EXPECT_TRUE(served(first));
}

// ---------------------------------------------------------------------------------------------

// Text a client sends reaches the log escaped: each request is one line, and a percent-encoded
// line break, carriage return or terminal escape cannot write a line of its own.
TEST(HostileLogs, AClientCannotWriteALineIntoTheLog) {
  KIVServerProcess server({"--access-log"});
  const std::vector<std::string> targets = {
      "/v1/x%0Akivd:%20GET%20/v1/health%20200",
      "/v1/x%0D%0Akivd:%20127.0.0.1%20GET%20/v1/health%20200",
      "/v1/x%1B%5B2J%1B%5BH",
      "/v1/x%C2%9B2J",
      "/v1/x%5Cx0a",
  };
  RawTls client(server.port());
  ASSERT_TRUE(client.handshake());
  for (const auto& target : targets) {
    ASSERT_TRUE(client.send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    const auto head = client.next_head();
    ASSERT_TRUE(head) << target;
    EXPECT_EQ(status_of(*head), 404) << *head;
    const std::string text = lower(*head);
    const auto length = text.find("content-length:");
    ASSERT_NE(length, std::string::npos);
    ASSERT_TRUE(client.next_body(std::stoul(text.substr(length + std::strlen("content-length:")))));
  }
  std::ifstream log(server.errorPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), targets.size()) << ::testing::PrintToString(lines);
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("kivd: 127.0.0.1 GET /v1/x", 0), 0u) << line;
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    })) << line;
  }
  EXPECT_EQ(lines[0], "kivd: 127.0.0.1 GET /v1/x\\x0akivd: GET /v1/health 200 404");
}

// ---------------------------------------------------------------------------------------------

std::string direct_conversation(Api& api, const Session& from, const Session& to) {
  const Reply reply = api.post(conversations_path, direct_conversation_body(to), from.token);
  EXPECT_EQ(reply.status, 201) << reply.raw;
  return reply.body.value("id", "");
}

// A stream whose reader never reads must not make kivd keep every event for it: its writes stop
// completing, and past the write timeout the stream is cut.
TEST(HostileStreams, AStreamThatIsNeverReadIsCut) {
  KIVServerProcess server({"--events-write-timeout", "2"});
  Session reader = register_user(server, "never_reads");
  Session writer = register_user(server, "writes_a_lot");
  Api api(server);
  const std::string conversation = direct_conversation(api, writer, reader);
  ASSERT_FALSE(conversation.empty());
  Watch watch(server);

  // A small receive window: kivd's writes stall after kilobytes, not after megabytes of buffers.
  RawTls::Options small_window;
  small_window.receive_buffer = 4096;
  RawTls stream(server.port(), small_window);
  ASSERT_TRUE(stream.handshake());
  ASSERT_TRUE(
      stream.send("GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n"
                  "Authorization: Bearer " +
                  reader.token + "\r\n\r\n"));
  const auto head = stream.next_head();
  ASSERT_TRUE(head);
  ASSERT_EQ(status_of(*head), 200) << *head;

  // From here on the stream is not read: about 4 MB of messages for its user.
  const std::string text(10000, 'x');
  const auto deadline = Clock::now() + 20s;
  for (int i = 0; i < 400 && Clock::now() < deadline; ++i) {
    const Reply sent =
        api.post(messages_path(conversation), text_message_body(text, "flood-" + std::to_string(i)),
                 writer.token);
    ASSERT_EQ(sent.status, 201) << sent.raw;
  }
  // Reading now would let a stalled write complete: the write timeout gets its time first.
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(stream.wait_closed(10s))
      << "the stream stayed open; " << stream.received().size() / 1024 << " KiB read";
  watch.expect_healthy("unread stream");
}

// One user cannot take the stream budget: past their share each new stream ends their oldest,
// and everyone else still gets one.
TEST(HostileStreams, OneUsersStreamsBeyondTheirShareEndTheOldest) {
  KIVServerProcess server({"--events-streams-per-user", "8"});
  Session greedy = register_user(server, "greedy");
  Session other = register_user(server, "someone_else");
  Watch watch(server);
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<EventStream>(server.port(), greedy.token));
    ASSERT_EQ(streams.back()->status(), 200) << "stream " << i;
  }
  const auto deadline = Clock::now() + 5s;
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(streams[i]->wait_end(left(deadline))) << "stream " << i << " was left open";

  EventStream theirs(server.port(), other.token);
  EXPECT_EQ(theirs.status(), 200);
  for (int i = 12; i < 20; ++i)
    EXPECT_FALSE(streams[i]->wait_end(0ms)) << "stream " << i << " was ended";
  watch.expect_healthy("greedy streams");
}

// Ordinary clients one after another, each on a connection of its own, from a few threads until
// stopped: every one must be answered.
class OrdinaryClients {
 public:
  OrdinaryClients(const KIVServerProcess& server, int threads) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, port = server.port()] {
        while (!stopping_) {
          std::string wrong;
          try {
            RawTls client(port);
            if (!client.handshake(3s))
              wrong = "no handshake";
            else if (!served(client))
              wrong = "no reply: " + shown(client.received());
          } catch (const std::exception& error) {
            wrong = error.what();
          }
          std::lock_guard lock(mutex_);
          if (wrong.empty())
            ++answered_;
          else
            failures_.push_back(wrong);
        }
      });
  }
  ~OrdinaryClients() { stop(); }

  void expect_all_answered() {
    stop();
    EXPECT_GT(answered_, 0);
    EXPECT_TRUE(failures_.empty()) << failures_.size() << " of " << failures_.size() + answered_
                                   << " ordinary clients failed, first: " << failures_.front();
  }

 private:
  void stop() {
    stopping_ = true;
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  int answered_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::thread> threads_;
};

// Streams reset by their clients while kivd's writes to them are stalled: the write fails and the
// watch for a hang-up wakes at the same moment, and the connection's descriptor number goes to a
// client kivd accepts next. Every such client must be served whole: nothing of theirs may be read
// on behalf of a connection that has ended.
TEST(HostileStreams, StreamsResetWhileTheirWritesStallLeaveTheNextClientsAlone) {
  constexpr int streams_per_round = 24;
  KIVServerProcess server({"--events-streams-per-user", std::to_string(streams_per_round)});
  Session reader = register_user(server, "resets_its_streams");
  Session writer = register_user(server, "fills_the_streams");
  Api api(server);
  const std::string conversation = direct_conversation(api, writer, reader);
  ASSERT_FALSE(conversation.empty());
  Watch watch(server);
  OrdinaryClients ordinary(server, 4);

  // A small window and small segments: kivd's send buffer stays small (on loopback it starts at
  // megabytes), so a write stalls after some 100 KB.
  RawTls::Options stalls;
  stalls.source = "127.0.0.2";
  stalls.receive_buffer = 4096;
  stalls.max_segment = 536;
  const std::string request =
      "GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n"
      "Authorization: Bearer " +
      reader.token + "\r\n\r\n";
  const std::string text(10000, 'x');
  const auto deadline = Clock::now() + 12s;
  int rounds = 0;
  for (; rounds < 16 && Clock::now() < deadline; ++rounds) {
    std::vector<std::unique_ptr<RawTls>> streams;
    for (int i = 0; i < streams_per_round; ++i) {
      auto stream = std::make_unique<RawTls>(server.port(), stalls);
      // A stream's client is one of the next clients too.
      const bool open = stream->handshake(3s) && stream->send(request, 3s) &&
                        status_of(stream->next_head(3s).value_or("")) == 200;
      EXPECT_TRUE(open) << "round " << rounds << ", stream " << i << ": "
                        << shown(stream->received());
      if (open) streams.push_back(std::move(stream));
    }
    // The streams are not read from here on.
    for (int i = 0; i < 16; ++i) {
      const std::string client_id = "r" + std::to_string(rounds) + "-" + std::to_string(i);
      const Reply sent =
          api.post(messages_path(conversation), text_message_body(text, client_id), writer.token);
      ASSERT_EQ(sent.status, 201) << sent.raw;
    }
    std::this_thread::sleep_for(100ms);
    const linger reset{1, 0};
    for (auto& stream : streams)
      setsockopt(stream->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    streams.clear();
  }
  EXPECT_GE(rounds, 2) << "too few rounds in the time";
  ordinary.expect_all_answered();
  watch.expect_healthy("streams reset while stalled");
}

// ---------------------------------------------------------------------------------------------
// Clients that make kivd do costly work, with an account or without one: each is held to a bound
// (what a body may cost to parse, a gate, a limit), and ordinary requests are answered meanwhile.

struct CostlyClientCase {
  std::string name;
  std::vector<std::string> flags;  // kivd's, after the test kit's defaults
  // Plays the client against the server; returns what went wrong, or nothing.
  std::function<std::string(KIVServerProcess&)> play;
  long memory_allowed = 0;  // beyond the usual bound: what the row's own work may hold at once
};

// A JSON object of about `bytes` bytes with as many distinct keys as fit, after `fields`.
std::string object_of_distinct_keys(const std::string& fields, std::size_t bytes) {
  std::string body = "{" + fields;
  for (int key = 0; body.size() < bytes; ++key) body += ",\"k" + std::to_string(key) + "\":0";
  return body + "}";
}

// The n-th quantile of some durations, in milliseconds.
long long quantile_ms(std::vector<Clock::duration> durations, double n) {
  if (durations.empty()) return 0;
  std::sort(durations.begin(), durations.end());
  const auto at = static_cast<std::size_t>(n * static_cast<double>(durations.size() - 1));
  return std::chrono::duration_cast<std::chrono::milliseconds>(durations[at]).count();
}

// Many clients sending the same kind of request at once until `until`; returns how often each
// status came back (0: the request failed).
std::map<int, int> crowd(KIVServerProcess& server, int clients, Clock::time_point until,
                         const std::function<Reply(Api&, int client, int round)>& request) {
  std::mutex mutex;
  std::map<int, int> statuses;
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client)
    threads.emplace_back([&, client] {
      Api api(server);
      for (int round = 0; Clock::now() < until; ++round) {
        int status = 0;
        try {
          status = request(api, client, round).status;
        } catch (const std::exception&) {
        }
        std::lock_guard lock(mutex);
        ++statuses[status];
      }
    });
  for (auto& thread : threads) thread.join();
  return statuses;
}

std::string described(const std::map<int, int>& statuses) {
  std::string text;
  for (const auto& [status, count] : statuses)
    text += std::to_string(status) + ": " + std::to_string(count) + "  ";
  return text;
}

// Accounts of these names (registered here) each try thirty times to make something for
// someone else: a group, a comment. What they made (`key` of each 201 reply, in order), and what
// went wrong: any reply but 201 or 429 "rate_limited", or an account not stopped after five.
struct Making {
  std::vector<std::string> made;
  std::string wrong;
};

Making make_until_limited(KIVServerProcess& server, const std::vector<std::string>& names,
                          const char* key,
                          const std::function<Reply(Api&, const Session&, std::string tag)>& make) {
  Making making;
  Api api(server);
  for (const auto& name : names) {
    const Session who = register_user(server, name);
    int made = 0;
    for (int i = 0; i < 30 && making.wrong.empty(); ++i) {
      const Reply reply = make(api, who, name + " " + std::to_string(i));
      if (reply.status == 201) {
        ++made;
        making.made.push_back(reply.body[key]);
        // Lists order by the time of the last change, to the millisecond: no two alike.
        std::this_thread::sleep_for(2ms);
      } else if (reply.status != 429 || reply.body["error"] != "rate_limited") {
        making.wrong = "status " + std::to_string(reply.status) + ": " + reply.raw;
      }
    }
    if (making.wrong.empty() && made != 5)
      making.wrong = name + " made " + std::to_string(made) + ", not 5";
  }
  return making;
}

// A stream of `token`'s events resumed after `last_event_id` whose reader reads nothing past the
// reply's head: a small receive window stalls kivd's writes after kilobytes. Null when it was
// not opened with 200.
std::unique_ptr<RawTls> unread_stream(KIVServerProcess& server, const std::string& token,
                                      const std::string& last_event_id) {
  RawTls::Options small_window;
  small_window.receive_buffer = 4096;
  auto stream = std::make_unique<RawTls>(server.port(), small_window);
  if (!stream->handshake() ||
      !stream->send("GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n"
                    "Authorization: Bearer " +
                    token + "\r\nLast-Event-ID: " + last_event_id + "\r\n\r\n"))
    return nullptr;
  const auto head = stream->next_head();
  if (!head || status_of(*head) != 200) return nullptr;
  return stream;
}

// Messages `first` to `last` (not included) of `scalars` four-byte characters each (about
// 4 * scalars bytes of event data each), one after another; returns what went wrong, or nothing.
std::string send_large_messages(KIVServerProcess& server, const Session& from,
                                const std::string& conversation, int first, int last,
                                std::size_t scalars) {
  std::string text;
  for (std::size_t i = 0; i < scalars; ++i) text += "\xF0\x9F\x93\xA6";
  Api api(server);
  const auto deadline = Clock::now() + 60s;
  for (int i = first; i < last; ++i) {
    if (Clock::now() > deadline) return "only " + std::to_string(i) + " messages sent in time";
    const Reply sent = api.post(messages_path(conversation),
                                text_message_body(text, "large-" + std::to_string(i)), from.token);
    if (sent.status != 201) return "message " + std::to_string(i) + ": " + shown(sent.raw);
  }
  return {};
}

// The backlog kept for the user whose streams resume and are never read: about 15 MB, 40 KB an
// event. Posting them frees several times that, which AddressSanitizer holds in its quarantine
// (beyond what memory_growth_bound leaves for it): a quarter of them there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int resumed_backlog_events = 96;
#else
constexpr int resumed_backlog_events = 384;
#endif

std::vector<CostlyClientCase> costly_clients() {
  return {
      // Sixteen bodies of 250 KB of distinct keys, all at once: each is refused once its object
      // has more members than any request has, so together they take far less than a second of
      // a handler thread.
      {"BodiesOfDistinctKeys",
       {},
       [](KIVServerProcess& server) -> std::string {
         const std::string body =
             object_of_distinct_keys("\"email\":\"keys@example.test\"", 250 * 1024);
         std::vector<std::thread> clients;
         std::vector<std::string> wrong(16);
         for (std::size_t i = 0; i < wrong.size(); ++i)
           clients.emplace_back([&, i] {
             try {
               Api api(server);
               const auto start = Clock::now();
               const Reply reply = api.post_raw("/v1/auth/otp/email/request", body);
               const auto took = Clock::now() - start;
               if (reply.status != 400 || reply.body.value("error", "") != "invalid_json")
                 wrong[i] = "status " + std::to_string(reply.status) + ": " + shown(reply.raw);
               else if (took > parse_bound)
                 wrong[i] =
                     "answered after " +
                     std::to_string(
                         std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                     " ms";
             } catch (const std::exception& error) {
               wrong[i] = error.what();
             }
           });
         for (auto& client : clients) client.join();
         for (const auto& what : wrong)
           if (!what.empty()) return what;
         return {};
       }},
      // A body nested a hundred thousand levels deep is refused at the seventeenth.
      {"DeeplyNestedBody",
       {},
       [](KIVServerProcess& server) -> std::string {
         const std::string body = std::string(100000, '[') + std::string(100000, ']');
         const Reply reply = Api(server).post_raw("/v1/auth/sign-in", body);
         if (reply.status != 400 || reply.body.value("error", "") != "invalid_json")
           return "status " + std::to_string(reply.status) + ": " + shown(reply.raw);
         return {};
       }},

      // Sign-ins with random identifiers and registrations with made-up verification tokens
      // from 64 connections, at the packaged hash cost: at most two hashes run at once, the rest
      // is turned away cheaply, and someone signing in from another address gets in.
      {"SignInsAndRegistrationsAtTheRealHashCost",
       {"--hash-cost", "interactive", "--hash-slots", "2", "--hashes-per-client", "1",
        "--signin-limit-per-address", "30", "--max-connections-per-address", "100"},
       [](KIVServerProcess& server) -> std::string {
         const std::string password = "Right!password1";
         register_user(server, "gets_in", password);
         const auto until = Clock::now() + 8s;
         std::vector<Clock::duration> health;
         std::thread prober([&] {
           Api api(server);
           while (Clock::now() < until) {
             const auto start = Clock::now();
             api.get("/v1/health");
             health.push_back(Clock::now() - start);
             std::this_thread::sleep_for(20ms);
           }
         });
         std::string signed_in_after;
         std::thread user([&] {
           std::this_thread::sleep_for(1s);
           const auto start = Clock::now();
           const std::string body = Json{{"identifier", "gets_in"}, {"password", password}}.dump();
           for (int attempt = 0; attempt < 20; ++attempt) {
             const Reply reply = Api(server, "127.0.0.2").post_raw("/v1/auth/sign-in", body);
             if (reply.status == 200) {
               signed_in_after = std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                       .count());
               return;
             }
             if (reply.status != 503 ||
                 lower(reply.head).find("retry-after: 1") == std::string::npos)
               return;
             std::this_thread::sleep_for(1s);
           }
         });
         const auto statuses = crowd(server, 64, until, [](Api& api, int client, int round) {
           const std::string nonce = std::to_string(client) + "_" + std::to_string(round);
           if (client % 2 == 0)
             return api.post("/v1/auth/sign-in",
                             {{"identifier", "nobody_" + nonce}, {"password", "Wrong!pass12"}});
           return api.post("/v1/auth/register", {{"username", "bogus_" + nonce},
                                                 {"email", "bogus_" + nonce + "@example.test"},
                                                 {"password", "Wrong!pass12"},
                                                 {"display_name", "Bogus"},
                                                 {"preferred_language", "en"},
                                                 {"verification_token", "made-up-" + nonce}});
         });
         prober.join();
         user.join();
         std::printf(
             "replies %s| health p50 %lld ms, p99 %lld ms | signed in from 127.0.0.2 after %s ms\n",
             described(statuses).c_str(), quantile_ms(health, 0.5), quantile_ms(health, 0.99),
             signed_in_after.c_str());
         for (const auto& [status, count] : statuses)
           if (status != 400 && status != 401 && status != 429 && status != 503)
             return "unexpected replies: " + described(statuses);
         if (signed_in_after.empty()) return "the user from 127.0.0.2 did not get in";
         // Generous: the figures themselves are the benchmark's.
         if (std::stoll(signed_in_after) > 10000)
           return "the user from 127.0.0.2 got in after " + signed_in_after + " ms";
         if (quantile_ms(health, 0.99) > health_p99_bound_ms)
           return "health p99 " + std::to_string(quantile_ms(health, 0.99)) + " ms";
         return {};
       },
       // The gate's two Argon2id "interactive" hashes of 64 MiB each.
       2 * 64 * MB + 36 * MB},

      // Codes asked for a thousand different addresses by one client: past its limit nothing is
      // sent, and a client elsewhere still gets its code.
      {"CodeRequestsForManyAddresses",
       {"--otp-limit-per-client", "10"},
       [](KIVServerProcess& server) -> std::string {
         Api api(server);
         int accepted = 0;
         for (int i = 0; i < 1000; ++i) {
           const Reply reply = api.post("/v1/auth/otp/email/request",
                                        {{"email", "to" + std::to_string(i) + "@example.test"}});
           if (reply.status == 200)
             ++accepted;
           else if (reply.status != 429)
             return "status " + std::to_string(reply.status);
         }
         if (accepted != 10) return std::to_string(accepted) + " codes sent from one client";
         if (server.outbox().size() != 10)
           return std::to_string(server.outbox().size()) + " lines in the outbox";
         const Reply elsewhere =
             Api(server, "127.0.0.2")
                 .post("/v1/auth/otp/email/request", {{"email", "other@example.test"}});
         if (elsewhere.status != 200) return "another client: " + elsewhere.head + elsewhere.raw;
         return {};
       }},

      // Two accounts putting a third into group after group: each is stopped by its limit, and
      // the third's conversation list holds only the most recent, newest first.
      {"GroupsInALoop",
       {"--group-limit", "5", "--max-listed", "8"},
       [](KIVServerProcess& server) -> std::string {
         const Session target = register_user(server, "target");
         const Making groups = make_until_limited(
             server, {"grouper_a", "grouper_b"}, "id", [&](Api& api, const Session& who, auto tag) {
               return api.post(
                   conversations_path,
                   {{"kind", "group"}, {"title", tag}, {"member_user_ids", {target.id()}}},
                   who.token);
             });
         if (!groups.wrong.empty()) return groups.wrong;
         const Reply listed = Api(server).get(conversations_path, target.token);
         std::vector<std::string> ids;
         for (const auto& conversation : listed.body["conversations"])
           ids.push_back(conversation["id"]);
         if (ids != std::vector<std::string>(groups.made.rbegin(), groups.made.rbegin() + 8))
           return "listed: " + shown(listed.raw);
         return {};
       }},

      // The same with comments on one post: each commenter is stopped by the limit, and the
      // post's comments reply holds the most recent ones, oldest first.
      {"CommentsInALoop",
       {"--comment-limit", "5", "--max-listed", "8"},
       [](KIVServerProcess& server) -> std::string {
         const Session author = register_user(server, "author");
         const Reply post =
             Api(server).post("/v1/social/live/posts", {{"body", "Comment on this"}}, author.token);
         if (post.status != 201) return "publish: " + post.raw;
         const std::string path =
             "/v1/social/posts/" + post.body["id"].get<std::string>() + "/comments";
         const Making comments =
             make_until_limited(server, {"commenter_a", "commenter_b"}, "body",
                                [&](Api& api, const Session& who, auto tag) {
                                  return api.post(path, {{"body", tag}}, who.token);
                                });
         if (!comments.wrong.empty()) return comments.wrong;
         const Reply listed = Api(server).get(path, author.token);
         std::vector<std::string> bodies;
         for (const auto& comment : listed.body["comments"]) bodies.push_back(comment["body"]);
         if (bodies != std::vector<std::string>(comments.made.end() - 8, comments.made.end()))
           return "listed: " + shown(listed.raw);
         return {};
       }},
      // Eight streams of one user resume after the first of many kept events and read
      // nothing: each holds at most its unsent bound of the backlog (read a page at a time on
      // PostgreSQL, shared in memory on SQLite), never the backlog itself.
      {"ResumedStreamsThatAreNeverRead",
       {},
       [](KIVServerProcess& server) -> std::string {
         Session reader = register_user(server, "resumes_far_back");
         Session writer = register_user(server, "fills_the_backlog");
         Api api(server);
         const std::string conversation = direct_conversation(api, writer, reader);
         constexpr int messages = resumed_backlog_events;
         if (std::string wrong =
                 send_large_messages(server, writer, conversation, 0, messages, 10000);
             !wrong.empty())
           return wrong;
         // No stream was open meanwhile. A user's ids follow one another: a resync takes the next
         // one, and tells the id of the first kept event, the conversation's, before the messages.
         std::int64_t resync_id = 0;
         {
           EventStream asking(server.port(), reader.token, "0");
           const auto resync = asking.next();
           if (!resync || resync->event != "resync") return "no resync for an unknown id";
           resync_id = std::stoll(resync->id);
         }
         const std::int64_t first_kept = resync_id - messages - 1;

         const long before = server.residentBytes();
         long peak = before;
         std::vector<std::unique_ptr<RawTls>> streams;
         for (int i = 0; i < 8; ++i) {
           streams.push_back(unread_stream(server, reader.token, std::to_string(first_kept)));
           if (!streams.back()) return "stream " + std::to_string(i) + " was not opened";
           peak = std::max(peak, server.residentBytes());
         }
         for (int i = 0; i < 30; ++i) {
           std::this_thread::sleep_for(100ms);
           peak = std::max(peak, server.residentBytes());
         }
         std::printf(
             "eight unread streams resumed before %d events of 40 KB: kivd grew by %ld MB\n",
             messages, (peak - before) / MB);
         // Each resumed where it was asked to: the first message follows, not a resync.
         const std::string next = "id: " + std::to_string(first_kept + 1) + "\nevent: message\n";
         for (std::size_t i = 0; i < streams.size(); ++i) {
           RawTls& stream = *streams[i];
           stream.read_until([&](const std::string& got) { return got.find(next) != got.npos; },
                             5s);
           if (stream.received().find(next) == std::string::npos)
             return "stream " + std::to_string(i) + " did not resume: " + shown(stream.received());
         }
         return {};
       },
       8 * 256 * 1024},  // the streams' unsent bytes, with room for their TLS records
      // Every handler thread kept busy hashing (sign-ins of unknown names from several
      // addresses, each checked against a decoy hash; refused at once past a limit or a gate):
      // the health check is answered beside them, never behind them in the handlers' queue.
      {"SignInsKeepEveryHandlerBusy",
       {"--threads", "2", "--hash-cost", "interactive"},
       [](KIVServerProcess& server) -> std::string {
         std::atomic<bool> flooding{true};
         std::vector<std::string> wrong(32);
         std::vector<std::thread> clients;
         for (std::size_t i = 0; i < wrong.size(); ++i)
           clients.emplace_back([&, i] {
             std::mt19937_64 random(std::random_device{}());
             Api api(server, "127.0.0." + std::to_string(2 + i % 8));
             while (flooding) {
               try {
                 const Reply reply = api.post("/v1/auth/sign-in",
                                              {{"identifier", "nobody_" + std::to_string(random())},
                                               {"password", "Wrong!pass12"}});
                 if (reply.status != 401 && reply.status != 429 && reply.status != 503) {
                   wrong[i] =
                       "sign-in: status " + std::to_string(reply.status) + ": " + shown(reply.raw);
                   return;
                 }
                 // Refused at once: a moment's pause, as a client that is told to wait.
                 if (reply.status != 401) std::this_thread::sleep_for(20ms);
               } catch (const std::exception&) {
                 // Past the client's patience: the flood goes on, on a new connection. What is
                 // checked here is the health check.
               }
             }
           });
         std::this_thread::sleep_for(1s);  // the handlers' queue fills
         std::vector<Clock::duration> took;
         std::string health_wrong;
         Api health(server);
         for (const auto end = Clock::now() + 10s; Clock::now() < end && health_wrong.empty();
              std::this_thread::sleep_for(50ms)) {
           const auto start = Clock::now();
           try {
             if (const Reply reply = health.get("/v1/health"); reply.status != 200)
               health_wrong = "health: status " + std::to_string(reply.status);
           } catch (const std::exception& error) {
             health_wrong = std::string("health: ") + error.what();
           }
           took.push_back(Clock::now() - start);
         }
         flooding = false;
         for (auto& client : clients) client.join();
         if (!health_wrong.empty()) return health_wrong;
         for (const auto& what : wrong)
           if (!what.empty()) return what;
         const long long p99 = quantile_ms(took, 0.99);
         const std::string measured = "health during the flood: " + std::to_string(took.size()) +
                                      " answers, p99 " + std::to_string(p99) + " ms, slowest " +
                                      std::to_string(quantile_ms(took, 1)) + " ms";
         std::printf("%s\n", measured.c_str());
         if (took.size() < 50 || p99 >= health_p99_bound_ms) return measured;
         return {};
       },
       // Two hashes at once, 64 MB each.
       2 * 64 * MB + 64 * MB},
  };
}

void PrintTo(const CostlyClientCase& row, std::ostream* out) { *out << row.name; }

class CostlyClient : public ::testing::TestWithParam<CostlyClientCase> {};

TEST_P(CostlyClient, IsHeldToItsBoundWhileOthersAreServed) {
  const CostlyClientCase& row = GetParam();
  KIVServerProcess server(row.flags);
  Watch watch(server, row.memory_allowed);
  const std::string wrong = row.play(server);
  EXPECT_TRUE(wrong.empty()) << wrong;
  watch.expect_healthy(row.name);
}

INSTANTIATE_TEST_SUITE_P(Hostile, CostlyClient, ::testing::ValuesIn(costly_clients()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Refusals and bodiless replies repeated many times: nothing may be left behind by each.

// Runs `once` (which returns what went wrong, or nothing) `times` times on fresh connections, and
// checks that kivd's threads and memory do not grow with the count.
void expect_flat(KIVServerProcess& server, int times, const std::function<std::string()>& once) {
  constexpr int warm_up = 10;
  int threads = 0;
  long resident = 0;
  const auto deadline = Clock::now() + 40s;
  for (int i = 0; i < times && Clock::now() < deadline; ++i) {
    if (i == warm_up) {
      threads = server.threadCount();
      resident = server.residentBytes();
    }
    const std::string wrong = once();
    if (!wrong.empty()) {
      ADD_FAILURE() << "round " << i << ": " << wrong;
      return;
    }
  }
  ASSERT_GT(threads, 0) << "too few rounds in the time";
  EXPECT_LE(server.threadCount(), threads + 4) << "kivd had " << threads << " threads";
  EXPECT_LT(server.residentBytes() - resident, memory_growth_bound)
      << "kivd grew from " << resident / MB << " MB";
}

// HEAD of the event stream answers like GET would, without a body, and leaves the connection
// ready for the next request.
// A small stream budget: a reply that kept its stream's place would run it out within the rounds.
TEST(HostileRepeats, HeadOfTheEventStreamLeavesNothingBehind) {
  KIVServerProcess server({"--events-streams", "20"});
  Session who = register_user(server, "heads");
  Watch watch(server);
  expect_flat(server, 200, [&]() -> std::string {
    RawTls client(server.port());
    if (!client.handshake()) return "no handshake";
    client.send("HEAD /v1/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
                who.token + "\r\n\r\n");
    const auto signed_in = client.next_head(3s);
    if (!signed_in || status_of(*signed_in) != 200)
      return "HEAD with a token: " + shown(client.received());
    if (lower(*signed_in).find("content-type: text/event-stream") == std::string::npos)
      return "HEAD with a token: " + *signed_in;
    // Same connection: any body would come before this reply's status line.
    client.send("HEAD /v1/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const auto anonymous = client.next_head(3s);
    if (!anonymous || status_of(*anonymous) != 401)
      return "HEAD without a token, next: " + shown(client.received());
    return {};
  });
  EventStream after(server.port(), who.token);
  EXPECT_EQ(after.status(), 200);
  watch.expect_healthy("HEAD /v1/events");
}

TEST(HostileRepeats, RefusedEventStreamsLeaveNothingBehind) {
  KIVServerProcess server({"--events-streams", "20"});
  Session who = register_user(server, "refused");
  Watch watch(server);
  expect_flat(server, 200, [&]() -> std::string {
    RawTls client(server.port());
    if (!client.handshake()) return "no handshake";
    client.send(
        "GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        "not-a-session\r\n\r\n");
    const auto head = client.next_head(3s);
    if (!head || status_of(*head) != 401) return shown(client.received());
    return {};
  });
  EventStream after(server.port(), who.token);
  EXPECT_EQ(after.status(), 200);
  watch.expect_healthy("refused streams");
}

}  // namespace

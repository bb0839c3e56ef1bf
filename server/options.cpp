#include "options.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace kivd {

namespace {

constexpr const char* usage = R"(Usage: kivd [options]
The reference Kiv API server: HTTPS with JSON under /v1/, data in one SQLite file or
in PostgreSQL, which several kivd processes may share.

  --listen HOST:PORT       address to listen on (default 127.0.0.1:8443; port 0 picks a
                           free port; the first output line names the address)
  --db FILE|URI            SQLite database file (default kivd.sqlite), or a PostgreSQL
                           database as postgresql://USER@HOST:PORT/NAME; created (a file)
                           and migrated
  --cert FILE              server certificate chain, PEM (required)
  --key FILE               server private key, PEM (required)
  --outbox FILE            append emailed one-time codes here, one JSON line each; created
                           readable by kivd's user only (default kivd-outbox.jsonl); codes
                           are never printed
  --demo                   add demo users, contacts, conversations and posts if missing
  --demo-password TEXT     password of every demo user (default KivDemo!2026)
  --otp-ttl SECONDS        lifetime of an email code (default 600)
  --otp-attempts N         wrong codes allowed per challenge (default 5)
  --otp-limit N            codes per email address per window (default 5)
  --signin-limit N         failed sign-ins per identifier per window (default 5)
  --rate-window SECONDS    window of the two limits above (default 900)
  --session-days N         lifetime of a session token (default 30)
  --hash-cost LEVEL        Argon2id cost of new password hashes: interactive (default),
                           moderate, or minimal (tests only)
  --threads N              requests handled at once, on threads of their own beside the I/O
                           (each may wait for the database; default 16)
  --io-threads N           threads that read and write every connection (default 2)
  --max-connections N      connections open at once; one more is closed at once (default 10000)
  --max-connections-per-address N
                           connections open at once from one client address (default 64)
  --max-header-bytes BYTES request line and headers together, at most (default 16384; 431)
  --max-header-fields N    header fields of a request, at most (default 100; 431)
  --handshake-timeout SECONDS
                           time for a connection's TLS handshake (default 10)
  --header-timeout SECONDS time from a request's first byte to the end of its headers
                           (default 10); its body gets that plus a second per 64 KB
  --idle-timeout SECONDS   an idle keep-alive connection is closed after this (default 30)
  --events-streams N       event streams (GET /v1/events) open at once; one more is answered
                           503 (default 10000)
  --events-streams-per-user N
                           event streams of one user; one more ends that user's oldest
                           (default 8)
  --events-keepalive SECONDS
                           comment line sent on an idle event stream this often (default 15)
  --events-write-timeout SECONDS
                           a stream whose reader takes longer than this to accept a write is
                           closed (default 30)
  --events-backlog SECONDS how long events are kept in memory for clients that reconnect with
                           Last-Event-ID (default 600)
  --events-backlog-max N   at most this many events kept; a client that missed dropped ones is
                           told to resync (default 100000)
  --events-backlog-bytes BYTES
                           at most this much memory for kept events (default 67108864)
  --max-body BYTES         largest accepted request body (default 262144; 413)
  --access-log             log method, path and status of each request to standard error
  --help                   show this text
)";

bool parse_int(std::string_view text, int minimum, int& out) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum) return false;
  out = value;
  return true;
}

ParsedOptions failure(const std::string& message) {
  std::fprintf(stderr, "kivd: %s\nTry kivd --help.\n", message.c_str());
  return {std::nullopt, 2};
}

}  // namespace

ParsedOptions parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(usage, stdout);
      return {std::nullopt, 0};
    }
    if (flag == "--demo") {
      options.demo = true;
      continue;
    }
    if (flag == "--access-log") {
      options.access_log = true;
      continue;
    }
    if (i + 1 >= argc) return failure(std::string(flag) + " needs a value");
    const std::string value = argv[++i];
    auto number = [&](int minimum, int& out) {
      return parse_int(value, minimum, out);
    };
    bool ok = true;
    if (flag == "--listen") {
      const auto colon = value.rfind(':');
      ok = false;
      if (colon != std::string::npos && colon > 0) {
        options.listen_host = value.substr(0, colon);
        ok = parse_int(std::string_view(value).substr(colon + 1), 0, options.listen_port) &&
             options.listen_port <= 65535;
      }
    } else if (flag == "--db") {
      options.db_path = value;
    } else if (flag == "--cert") {
      options.cert_path = value;
    } else if (flag == "--key") {
      options.key_path = value;
    } else if (flag == "--outbox") {
      options.outbox_path = value;
    } else if (flag == "--demo-password") {
      options.demo_password = value;
    } else if (flag == "--otp-ttl") {
      ok = number(0, options.otp_ttl_seconds);
    } else if (flag == "--otp-attempts") {
      ok = number(1, options.otp_max_attempts);
    } else if (flag == "--otp-limit") {
      ok = number(1, options.otp_request_limit);
    } else if (flag == "--signin-limit") {
      ok = number(1, options.signin_limit);
    } else if (flag == "--rate-window") {
      ok = number(1, options.rate_window_seconds);
    } else if (flag == "--session-days") {
      ok = number(1, options.session_ttl_days);
    } else if (flag == "--threads") {
      ok = number(1, options.threads);
    } else if (flag == "--io-threads") {
      ok = number(1, options.io_threads);
    } else if (flag == "--max-connections") {
      ok = number(1, options.max_connections);
    } else if (flag == "--max-connections-per-address") {
      ok = number(1, options.max_connections_per_address);
    } else if (flag == "--max-header-bytes") {
      ok = number(1024, options.max_header_bytes);
    } else if (flag == "--max-header-fields") {
      ok = number(8, options.max_header_fields);
    } else if (flag == "--handshake-timeout") {
      ok = number(1, options.handshake_timeout_seconds);
    } else if (flag == "--header-timeout") {
      ok = number(1, options.header_timeout_seconds);
    } else if (flag == "--idle-timeout") {
      ok = number(1, options.idle_timeout_seconds);
    } else if (flag == "--events-streams") {
      ok = number(1, options.events_max_streams);
    } else if (flag == "--events-streams-per-user") {
      ok = number(1, options.events_streams_per_user);
    } else if (flag == "--events-keepalive") {
      ok = number(1, options.events_keepalive_seconds);
    } else if (flag == "--events-write-timeout") {
      ok = number(1, options.events_write_timeout_seconds);
    } else if (flag == "--events-backlog-bytes") {
      ok = number(1024, options.events_backlog_bytes);
    } else if (flag == "--events-backlog") {
      ok = number(1, options.events_backlog_seconds);
    } else if (flag == "--events-backlog-max") {
      ok = number(1, options.events_backlog_max);
    } else if (flag == "--max-body") {
      int bytes = 0;
      ok = number(1024, bytes);
      options.max_body_bytes = static_cast<std::size_t>(bytes);
    } else if (flag == "--hash-cost") {
      if (value == "interactive") options.hash_cost = HashCost::interactive;
      else if (value == "moderate") options.hash_cost = HashCost::moderate;
      else if (value == "minimal") options.hash_cost = HashCost::minimal;
      else ok = false;
    } else {
      return failure("unknown option " + std::string(flag));
    }
    if (!ok) return failure("invalid value for " + std::string(flag) + ": " + value);
  }
  if (options.cert_path.empty() || options.key_path.empty())
    return failure("--cert and --key are required (kivd serves HTTPS only)");
  return {options, 0};
}

}  // namespace kivd

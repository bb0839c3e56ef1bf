#pragma once
#include "support/crypto.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kivd {

struct Options {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8443;  // 0: the system picks one; the first output line names it
  std::string db_path = "kivd.sqlite";
  std::string cert_path;
  std::string key_path;
  std::string outbox_path = "kivd-outbox.jsonl";
  bool demo = false;
  std::string demo_password = "KivDemo!2026";
  int otp_ttl_seconds = 600;
  int otp_max_attempts = 5;
  int otp_request_limit = 5;
  int otp_requests_per_client = 10;  // code requests from one client address per window
  int otp_requests_per_hour = 1000;  // code requests of the whole server per hour
  int signin_limit = 5;
  int signin_failures_per_address = 30;  // failed sign-ins from one client address per window
  int rate_window_seconds = 900;
  int hash_slots = 0;           // password hashes at once; 0: one per core
  int hashes_per_client = 1;    // of them, for one client address
  int groups_per_hour = 20;     // groups one account creates
  int comments_per_hour = 120;  // comments one account writes
  int max_listed = 500;         // conversations and comments a list reply holds, the newest
  int sweep_interval_seconds = 60;
  int session_ttl_days = 30;
  HashCost hash_cost = HashCost::interactive;
  int threads = 16;        // handlers at once (they wait for the database)
  int db_connections = 0;  // PostgreSQL connections at once; 0: two per core
  int io_threads = 2;      // threads that serve every connection's reads and writes
  int max_connections = 10000;
  int max_connections_per_address = 64;
  int max_header_bytes = 16 * 1024;
  int max_header_fields = 100;
  int handshake_timeout_seconds = 10;
  int header_timeout_seconds = 10;
  int idle_timeout_seconds = 30;
  int events_max_streams = 10000;
  int events_streams_per_user = 8;
  int events_keepalive_seconds = 15;
  int events_write_timeout_seconds = 30;
  int events_backlog_seconds = 600;
  int events_backlog_max = 100000;
  int events_backlog_bytes = 64 << 20;
  std::size_t max_body_bytes = 256 * 1024;  // a full 10000-scalar post, escaped, fits
  bool access_log = false;
  // Addresses of proxies whose connections begin with a PROXY protocol header (version 2).
  std::vector<std::string> trusted_proxies;
};

struct ParsedOptions {
  std::optional<Options> options;  // absent: exit with `exit_code`
  int exit_code = 0;
};

ParsedOptions parse_options(int argc, char** argv);

}  // namespace kivd

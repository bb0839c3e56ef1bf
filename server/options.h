#pragma once
#include "crypto.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kivd {

struct Options {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8443;  // 0: the system picks one; the first output line names it
  std::string db_path = "kivd.sqlite";
  std::string cert_path;
  std::string key_path;
  std::string outbox_path;
  bool demo = false;
  std::string demo_password = "KivDemo!2026";
  int otp_ttl_seconds = 600;
  int otp_max_attempts = 5;
  int otp_request_limit = 5;
  int signin_limit = 5;
  int rate_window_seconds = 900;
  int session_ttl_days = 30;
  HashCost hash_cost = HashCost::interactive;
  int threads = 16;           // workers kept waiting
  int max_connections = 500;  // workers at most (the pool grows while connections wait)
  int events_max_streams = 2000;
  int events_keepalive_seconds = 15;
  int events_backlog_seconds = 600;
  int events_backlog_max = 100000;
  std::size_t max_body_bytes = 256 * 1024;  // a full 10000-scalar post, escaped, fits
  bool access_log = false;
};

struct ParsedOptions {
  std::optional<Options> options;  // absent: exit with `exit_code`
  int exit_code = 0;
};

ParsedOptions parse_options(int argc, char** argv);

}  // namespace kivd

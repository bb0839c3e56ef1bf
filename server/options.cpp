/*
 * Turns the command line into an Options value by way of one table whose entries pair a flag with
 * its help and a setter. parse_options walks the arguments once, finds each name in that table and
 * lets the setter convert and store the value, so a repeated option overwrites the earlier one
 * unless its setter appends. Whatever ends the run early, help included, comes back as an absent
 * Options with an exit code, which leaves exiting to the caller. A new option needs a table entry
 * and an Options field with its default; the loop stays as it is.
 */
#include "options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivd {

namespace {

// A raw string, so quotes and line breaks stand as typed, but a closing parenthesis directly
// followed by a double quote would end it. The blank last line separates it from the option list.
constexpr std::string_view preamble = R"(Usage: kivd [options]
The reference Kiv API server: HTTPS with JSON under /v1/, data in one SQLite file or
in PostgreSQL, which several kivd processes may share.

A write is answered once its commit is on disk: on SQLite with synchronous=FULL, the
writes that arrive together sharing one sync; on PostgreSQL with synchronous_commit=on.
An asynchronous PostgreSQL standby lags: promoted after the primary is lost, it lacks
the acknowledged writes it had not received. Name it in the primary's
synchronous_standby_names ('FIRST 1 (standby1)', or 'ANY 1 (standby1, standby2)') and
each commit also waits for a standby to flush it; see README.md.

)";

// Sets an option from its value; false when the value is not acceptable.
using Setter = std::function<bool(Options&, std::string_view)>;

// One option: its flag, the name of its value ("" for a switch), its help (lines after the first
// are continued under it) and what it sets. The parser and --help both read this one table.
struct Flag {
  // Compared whole with an argument, so abbreviations and the --flag=value form match nothing.
  std::string_view flag;
  // Whether this is empty also decides if the parser takes the next argument as the value.
  std::string_view value;
  std::string_view help;
  Setter set;
};

// Leaves out untouched on failure, so a refused value cannot overwrite a default.
bool parse_int(std::string_view text, int minimum, int& out) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requires the number to span the whole text: "10s" parses as 10 but ends before the s and is
  // refused. Empty text, a leading space or plus sign, and numbers too large for int are refused
  // as well.
  if (error != std::errc() || end != text.data() + text.size() || value < minimum) return false;
  out = value;
  return true;
}

// Captures a pointer to member, not a reference, because the table is built before it is known
// which Options will be filled; the field is resolved when the setter runs.
Setter integer(int Options::*field, int minimum) {
  return [field, minimum](Options& options, std::string_view value) {
    return parse_int(value, minimum, options.*field);
  };
}

// Accepts any text, the empty string included. Only the two required paths are checked for
// emptiness, at the end of parse_options.
Setter text(std::string Options::*field) {
  return [field](Options& options, std::string_view value) {
    options.*field = std::string(value);
    return true;
  };
}

// The value is ignored, as a switch has none. A switch can only turn its field on, so repeating it
// changes nothing.
Setter on(bool Options::*field) {
  return [field](Options& options, std::string_view) {
    options.*field = true;
    return true;
  };
}

// Splits at the last colon, so the colons of an IPv6 host stay with the host: "::1:8443" gives
// host "::1" and port 8443.
bool set_listen(Options& options, std::string_view value) {
  const auto colon = value.rfind(':');
  // Both parts must be present: "8443" has no colon and ":8443" has no host, and neither falls
  // back to the default host.
  if (colon == std::string_view::npos || colon == 0) return false;
  options.listen_host = std::string(value.substr(0, colon));
  // On failure the host, and for a port such as 70000 the port too, has already been stored. That
  // does no harm because parse_options then discards the whole Options.
  return parse_int(value.substr(colon + 1), 0, options.listen_port) && options.listen_port <= 65535;
}

// The names are matched exactly, case included. Anything else is refused rather than replaced by a
// default, so a typo cannot silently change the cost.
bool set_hash_cost(Options& options, std::string_view value) {
  if (value == "interactive")
    options.hash_cost = HashCost::interactive;
  else if (value == "moderate")
    options.hash_cost = HashCost::moderate;
  else if (value == "minimal")
    options.hash_cost = HashCost::minimal;
  else
    return false;
  return true;
}

// One or more IPv4 or IPv6 addresses, separated by commas; the option may be given again.
bool add_trusted_proxies(Options& options, std::string_view value) {
  for (std::size_t start = 0; start <= value.size();) {
    // Without a further comma find returns npos, the largest size_t, and min turns that into the
    // end of the text.
    const auto end = std::min(value.find(',', start), value.size());
    // Copied into a string because inet_pton needs a terminating null, which a view into the
    // middle of the list does not have.
    const std::string address(value.substr(start, end - start));
    // Large enough for either family. The parsed bytes are dropped; the call serves only to
    // validate.
    in6_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 &&
        inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
      return false;
    // Appending is what lets a repeated option add to the list. The address is kept as spelled, so
    // two spellings of one IPv6 address become two entries.
    options.trusted_proxies.push_back(address);
    start = end + 1;
  }
  return true;
}

// Has its own setter because the field is a std::size_t while integer() takes int members. Parsing
// still goes through int, which caps the value at 2147483647.
bool set_max_body(Options& options, std::string_view value) {
  int bytes = 0;
  if (!parse_int(value, 1024, bytes)) return false;
  options.max_body_bytes = static_cast<std::size_t>(bytes);
  return true;
}

const std::vector<Flag>& flags() {
  // Built on the first call and constant afterwards, so parse_options can hold a pointer to an
  // entry. The order here is the order in the help text.
  static const std::vector<Flag> table = {
      {"--listen", "HOST:PORT",
       "address to listen on (default 127.0.0.1:8443; port 0 picks a\n"
       "free port; the first output line names the address)",
       set_listen},
      {"--db", "FILE|URI",
       "SQLite database file (default kivd.sqlite), or a PostgreSQL\n"
       "database as postgresql://USER@HOST:PORT/NAME; created (a file)\n"
       "and migrated",
       text(&Options::db_path)},
      {"--cert", "FILE", "server certificate chain, PEM (required)", text(&Options::cert_path)},
      {"--key", "FILE", "server private key, PEM (required)", text(&Options::key_path)},
      {"--outbox", "FILE",
       "append emailed one-time codes here, one JSON line each; created\n"
       "readable by kivd's user only (default kivd-outbox.jsonl); codes\n"
       "are never printed",
       text(&Options::outbox_path)},
      {"--demo", "", "add demo users, contacts, conversations and posts if missing",
       on(&Options::demo)},
      {"--demo-password", "TEXT", "password of every demo user (default KivDemo!2026)",
       text(&Options::demo_password)},
      {"--otp-ttl", "SECONDS", "lifetime of an email code (default 600)",
       integer(&Options::otp_ttl_seconds, 0)},
      {"--otp-attempts", "N", "wrong codes allowed per challenge (default 5)",
       integer(&Options::otp_max_attempts, 1)},
      {"--otp-limit", "N", "codes per email address per window (default 5)",
       integer(&Options::otp_request_limit, 1)},
      {"--otp-limit-per-client", "N",
       "codes requested from one client address per window, whatever the\n"
       "email addresses (default 10)",
       integer(&Options::otp_requests_per_client, 1)},
      {"--otp-limit-per-hour", "N",
       "codes sent by the whole server per hour, to anyone (default 1000)",
       integer(&Options::otp_requests_per_hour, 1)},
      {"--signin-limit", "N",
       "failed sign-ins per account (or unknown identifier) per window\n"
       "(default 5)",
       integer(&Options::signin_limit, 1)},
      {"--signin-limit-per-address", "N",
       "failed sign-ins from one client address per window, whatever the\n"
       "identifiers (default 30)",
       integer(&Options::signin_failures_per_address, 1)},
      {"--rate-window", "SECONDS", "window of the limits above (default 900)",
       integer(&Options::rate_window_seconds, 1)},
      {"--hash-slots", "N",
       "password hashes computed at once (default: one per core); a few\n"
       "more requests wait up to a second for a slot, others are answered\n"
       "503 with Retry-After",
       integer(&Options::hash_slots, 1)},
      {"--hashes-per-client", "N",
       "password hashes one client address may have computed or waiting\n"
       "at once (default 1)",
       integer(&Options::hashes_per_client, 1)},
      {"--group-limit", "N", "groups one account may create per hour (default 20)",
       integer(&Options::groups_per_hour, 1)},
      {"--comment-limit", "N", "comments one account may write per hour (default 120)",
       integer(&Options::comments_per_hour, 1)},
      {"--max-listed", "N",
       "conversations in a conversation list and comments of a post in one\n"
       "reply, at most: the most recent (default 500)",
       integer(&Options::max_listed, 1)},
      {"--sweep-interval", "SECONDS",
       "how often expired email codes, sessions and rate-limit windows are\n"
       "deleted (default 60)",
       integer(&Options::sweep_interval_seconds, 1)},
      {"--session-days", "N", "lifetime of a session token (default 30)",
       integer(&Options::session_ttl_days, 1)},
      {"--hash-cost", "LEVEL",
       "Argon2id cost of new password hashes: interactive (default),\n"
       "moderate, or minimal (tests only)",
       set_hash_cost},
      {"--threads", "N",
       "requests handled at once, on threads of their own beside the I/O\n"
       "(each may wait for the database; default 16)",
       integer(&Options::threads, 1)},
      {"--db-connections", "N",
       "connections to PostgreSQL at once, the handlers' pool (default: two\n"
       "per core); a request waits up to 10 seconds for one",
       integer(&Options::db_connections, 1)},
      {"--io-threads", "N", "threads that read and write every connection (default 2)",
       integer(&Options::io_threads, 1)},
      {"--max-connections", "N",
       "connections open at once; one more is closed at once (default 10000)",
       integer(&Options::max_connections, 1)},
      {"--max-connections-per-address", "N",
       "connections open at once from one client address (default 64)",
       integer(&Options::max_connections_per_address, 1)},
      {"--max-header-bytes", "BYTES",
       "request line and headers together, at most (default 16384; 431)",
       integer(&Options::max_header_bytes, 1024)},
      {"--max-header-fields", "N", "header fields of a request, at most (default 100; 431)",
       integer(&Options::max_header_fields, 8)},
      {"--handshake-timeout", "SECONDS", "time for a connection's TLS handshake (default 10)",
       integer(&Options::handshake_timeout_seconds, 1)},
      {"--header-timeout", "SECONDS",
       "time from a request's first byte to the end of its headers\n"
       "(default 10); its body gets that plus a second per 64 KB",
       integer(&Options::header_timeout_seconds, 1)},
      {"--idle-timeout", "SECONDS",
       "an idle keep-alive connection is closed after this (default 30)",
       integer(&Options::idle_timeout_seconds, 1)},
      {"--events-streams", "N",
       "event streams (GET /v1/events) open at once; one more is answered\n"
       "503 (default 10000)",
       integer(&Options::events_max_streams, 1)},
      {"--events-streams-per-user", "N",
       "event streams of one user; one more ends that user's oldest\n"
       "(default 8)",
       integer(&Options::events_streams_per_user, 1)},
      {"--events-keepalive", "SECONDS",
       "comment line sent on an idle event stream this often (default 15)",
       integer(&Options::events_keepalive_seconds, 1)},
      {"--events-write-timeout", "SECONDS",
       "a stream whose reader takes longer than this to accept a write is\n"
       "closed (default 30)",
       integer(&Options::events_write_timeout_seconds, 1)},
      {"--events-backlog", "SECONDS",
       "how long events are kept in memory for clients that reconnect with\n"
       "Last-Event-ID (default 600)",
       integer(&Options::events_backlog_seconds, 1)},
      {"--events-backlog-max", "N",
       "at most this many events kept; a client that missed dropped ones is\n"
       "told to resync (default 100000)",
       integer(&Options::events_backlog_max, 1)},
      {"--events-backlog-bytes", "BYTES",
       "at most this much memory for kept events (default 67108864)",
       integer(&Options::events_backlog_bytes, 1024)},
      {"--max-body", "BYTES", "largest accepted request body (default 262144; 413)", set_max_body},
      {"--access-log", "",
       "log client address, method, path and status of each request to\n"
       "standard error",
       on(&Options::access_log)},
      {"--trusted-proxy", "ADDRESS[,ADDRESS...]",
       "a proxy (HAProxy with send-proxy-v2) whose connections begin with a\n"
       "PROXY protocol v2 header naming the client, for whom they are then\n"
       "counted and logged; its connections without one are closed. IPv4\n"
       "or IPv6; may be given again",
       add_trusted_proxies},
  };
  return table;
}

// Flag and value in a column of their own; help that does not fit beside them starts below.
std::string usage() {
  // Counts the two-space indent as well as the flag and its value.
  constexpr std::size_t help_column = 27;
  std::string out(preamble);
  auto add_help = [&](std::string_view help) {
    // Cuts the help at its line breaks and ends each piece with one. With start running up to the
    // size, an empty help would still print its line break.
    for (std::size_t start = 0; start <= help.size();) {
      const auto end = std::min(help.find('\n', start), help.size());
      // Only continuation lines are padded here; the caller has already brought the first one to
      // the column.
      if (start > 0) out.append(help_column, ' ');
      out.append(help.substr(start, end - start)).push_back('\n');
      start = end + 1;
    }
  };
  auto add = [&](std::string_view left, std::string_view help) {
    out.append("  ").append(left);
    // Strictly less, so at least one space separates flag and help. "--db FILE\|URI" has 13
    // characters and gets 27 - 2 - 13 = 12 spaces; from 25 characters on, the help moves to the
    // next line.
    if (2 + left.size() < help_column)
      out.append(help_column - 2 - left.size(), ' ');
    else
      out.append("\n").append(help_column, ' ');
    add_help(help);
  };
  for (const Flag& flag : flags())
    add(flag.value.empty() ? std::string(flag.flag)
                           : std::string(flag.flag) + " " + std::string(flag.value),
        flag.help);
  // Listed by hand because the parser handles --help itself and the table has no entry for it.
  add("--help", "show this text");
  return out;
}

// Goes to standard error, so that standard output carries nothing but regular output, and returns
// 2 to set a usage error apart from the 0 of --help.
ParsedOptions failure(const std::string& message) {
  std::fprintf(stderr, "kivd: %s\nTry kivd --help.\n", message.c_str());
  return {std::nullopt, 2};
}

}  // namespace

// Stops at the first problem from the left, so one run reports one error.
ParsedOptions parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Answered as soon as it is reached, before the check for the required paths, so it works
    // alone. An unknown option further left still fails first.
    if (name == "--help" || name == "-h") {
      std::fputs(usage().c_str(), stdout);
      return {std::nullopt, 0};
    }
    const Flag* flag = nullptr;
    // Scans to the end without a break, so if two entries shared a flag the later one would win.
    for (const Flag& candidate : flags())
      if (candidate.flag == name) flag = &candidate;
    if (!flag) return failure("unknown option " + std::string(name));
    std::string_view value;
    if (!flag->value.empty()) {
      // The next argument is taken as the value whatever it looks like: "--db --demo" names a
      // database "--demo" and does not turn the switch on.
      if (i + 1 >= argc) return failure(std::string(name) + " needs a value");
      value = argv[++i];
    }
    // For a switch the value is still the empty view here.
    if (!flag->set(options, value))
      return failure("invalid value for " + std::string(name) + ": " + std::string(value));
  }
  // Checked after the loop because options may come in any order. It also catches a path given as
  // an empty string; whether the files exist is not examined here.
  if (options.cert_path.empty() || options.key_path.empty())
    return failure("--cert and --key are required (kivd serves HTTPS only)");
  return {options, 0};
}

}  // namespace kivd

#pragma once
#include "support/admission_gate.h"
#include "stores/db.h"
#include "live/event_relay.h"
#include "live/events.h"
#include "options.h"
#include "support/outbox.h"
#include "stores/rate_limiter.h"
#include "live/sessions.h"
#include "stores/sweeper.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kivd {

// What the server owns for its handlers; make_router hands each group of handlers its share
// (handlers/handler_context.h).
struct Context {
  explicit Context(const Options& options)
      : options(options),
        db(options.db_path, static_cast<std::size_t>(options.threads), db_connections(options)),
        signin_failures(limit(options.signin_limit), window(options)),
        signin_failures_by_address(limit(options.signin_failures_per_address), window(options)),
        otp_requests(limit(options.otp_request_limit), window(options)),
        otp_requests_by_client(limit(options.otp_requests_per_client), window(options)),
        otp_requests_everywhere(limit(options.otp_requests_per_hour), std::chrono::hours(1)),
        group_creations(limit(options.groups_per_hour), std::chrono::hours(1)),
        comments(limit(options.comments_per_hour), std::chrono::hours(1)),
        // A few requests may wait briefly for a slot, so that a burst of honest sign-ins is not
        // turned away; past them, the client is told to come back.
        hashing(hash_slots(options), 2 * hash_slots(options), std::chrono::seconds(1),
                limit(options.hashes_per_client)),
        outbox(options.outbox_path),
        events(event_limits(options), db.backend() == Backend::postgres),
        sweeper(db, std::chrono::seconds(options.sweep_interval_seconds)) {
    // Several servers may share a PostgreSQL database: events and logouts go through it.
    if (db.backend() == Backend::postgres)
      relay = std::make_unique<EventRelay>(db, options.db_path, events, sessions,
                                           event_limits(options));
  }

  static EventHub::Limits event_limits(const Options& options) {
    return EventHub::Limits{std::chrono::seconds(options.events_backlog_seconds),
                            static_cast<std::size_t>(options.events_backlog_max),
                            static_cast<std::size_t>(options.events_backlog_bytes),
                            static_cast<std::size_t>(options.events_max_streams),
                            static_cast<std::size_t>(options.events_streams_per_user)};
  }
  static std::size_t limit(int count) { return static_cast<std::size_t>(count); }
  static std::chrono::seconds window(const Options& options) {
    return std::chrono::seconds(options.rate_window_seconds);
  }
  // PostgreSQL's connections are processes that share the cores; SQLite's are not capped.
  static std::size_t db_connections(const Options& options) {
    if (!is_postgres_uri(options.db_path)) return SIZE_MAX;
    if (options.db_connections > 0) return static_cast<std::size_t>(options.db_connections);
    return 2 * std::max(1u, std::thread::hardware_concurrency());
  }
  static std::size_t hash_slots(const Options& options) {
    if (options.hash_slots > 0) return static_cast<std::size_t>(options.hash_slots);
    return std::max(1u, std::thread::hardware_concurrency());
  }

  const Options& options;
  Database db;
  RateLimiter signin_failures;             // per account, or per identifier nobody has
  RateLimiter signin_failures_by_address;  // per client address, whatever was typed
  RateLimiter otp_requests;                // per email address
  RateLimiter otp_requests_by_client;      // per client address
  RateLimiter otp_requests_everywhere;     // the whole server's
  RateLimiter group_creations;             // per account
  RateLimiter comments;                    // per account
  AdmissionGate hashing;
  Outbox outbox;
  EventHub events;
  SessionCache sessions;
  Sweeper sweeper;
  std::unique_ptr<EventRelay> relay;  // PostgreSQL only; stopped before the rest goes
};

}  // namespace kivd

#pragma once
#include "db.h"
#include "event_relay.h"
#include "events.h"
#include "options.h"
#include "outbox.h"
#include "rate_limiter.h"
#include "sessions.h"

#include <memory>

namespace kivd {

// What every request handler shares.
struct Context {
  explicit Context(const Options& options)
      : options(options),
        db(options.db_path, static_cast<std::size_t>(options.threads)),
        signin_failures(static_cast<std::size_t>(options.signin_limit),
                        std::chrono::seconds(options.rate_window_seconds)),
        otp_requests(static_cast<std::size_t>(options.otp_request_limit),
                     std::chrono::seconds(options.rate_window_seconds)),
        outbox(options.outbox_path),
        events(event_limits(options), db.backend() == Backend::postgres) {
    // Several servers may share a PostgreSQL database: events and logouts go through it.
    if (db.backend() == Backend::postgres)
      relay = std::make_unique<EventRelay>(db, options.db_path, events, sessions, event_limits(options));
  }

  static EventHub::Limits event_limits(const Options& options) {
    return EventHub::Limits{std::chrono::seconds(options.events_backlog_seconds),
                            static_cast<std::size_t>(options.events_backlog_max),
                            static_cast<std::size_t>(options.events_backlog_bytes),
                            static_cast<std::size_t>(options.events_max_streams),
                            static_cast<std::size_t>(options.events_streams_per_user)};
  }

  const Options& options;
  Database db;
  RateLimiter signin_failures;
  RateLimiter otp_requests;
  Outbox outbox;
  EventHub events;
  SessionCache sessions;
  std::unique_ptr<EventRelay> relay;  // PostgreSQL only; stopped before the rest goes
};

// An event for these users: kept by this server's hub, or on PostgreSQL in the database for
// every server's streams.
void publish_event(Context& context, const char* kind, const Json& data,
                   std::vector<std::string> user_ids);

}  // namespace kivd

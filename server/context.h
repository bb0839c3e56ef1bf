#pragma once
#include "db.h"
#include "events.h"
#include "options.h"
#include "outbox.h"
#include "rate_limiter.h"
#include "sessions.h"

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
        events(EventHub::Limits{std::chrono::seconds(options.events_backlog_seconds),
                                static_cast<std::size_t>(options.events_backlog_max),
                                static_cast<std::size_t>(options.events_backlog_bytes),
                                static_cast<std::size_t>(options.events_max_streams),
                                static_cast<std::size_t>(options.events_streams_per_user)}) {}

  const Options& options;
  Database db;
  RateLimiter signin_failures;
  RateLimiter otp_requests;
  Outbox outbox;
  EventHub events;
  SessionCache sessions;
};

}  // namespace kivd

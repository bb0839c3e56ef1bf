#pragma once
#include "db.h"
#include "event_relay.h"
#include "events.h"
#include "options.h"
#include "outbox.h"
#include "rate_limiter.h"
#include "sessions.h"

#include <memory>
#include <string>
#include <vector>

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

  const Options& options;
  Database db;
  RateLimiter signin_failures;
  RateLimiter otp_requests;
  Outbox outbox;
  EventHub events;
  SessionCache sessions;
  std::unique_ptr<EventRelay> relay;  // PostgreSQL only; stopped before the rest goes
};

// The events one transaction announces. On PostgreSQL they are written in that transaction and
// announced to every server at its commit; on SQLite they reach this server's hub once it has
// committed. Either way a change and its events land together or not at all.
class Announcements {
 public:
  void add(const char* kind, const Json& data, std::vector<std::string> user_ids) {
    events_.push_back({kind, data, std::move(user_ids)});
  }

  // What in_transaction below does with them: forgets them when the transaction starts again,
  // writes them inside it after the handler's own writes, and hands them on after the commit.
  void clear() { events_.clear(); }
  void write(Context& context, Connection& connection);
  void committed(Context& context, Connection& connection);

 private:
  std::vector<Announcement> events_;
};

// in_transaction for a handler whose change announces events: `body` takes the Announcements to
// add them to, and returns a value. Each run of `body` (it may run again) starts with none.
template <typename Body>
auto in_transaction(Context& context, Connection& connection, Body&& body) {
  Announcements announcements;
  auto result = in_transaction(connection, [&] {
    announcements.clear();
    auto made = body(announcements);
    announcements.write(context, connection);
    return made;
  });
  announcements.committed(context, connection);
  return result;
}

}  // namespace kivd

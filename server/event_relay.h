#pragma once
// Live events between several servers on one PostgreSQL database: events are kept in the
// database, announced with NOTIFY, and every server listens on a connection of its own and
// brings what concerns its open streams into its EventHub. Logouts are announced the same way.
#include "db.h"
#include "events.h"
#include "sessions.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kivd {

class EventRelay {
 public:
  EventRelay(Database& db, std::string uri, EventHub& hub, SessionCache& sessions,
             EventHub::Limits limits);
  ~EventRelay();
  EventRelay(const EventRelay&) = delete;
  EventRelay& operator=(const EventRelay&) = delete;

  // Inside the transaction that makes them happen: keeps the events, each user's in the order
  // given, and announces them to every server (this one too) at its commit.
  static void write(Connection& connection, const std::vector<Announcement>& events);
  // After such a commit: drops what is kept too long, now and then.
  void prune_if_due(Connection& connection);
  // Inside the logout's transaction: at its commit every server forgets the session and ends the
  // token's streams.
  static void announce_logout(Connection& connection, const std::string& token_hash);
  // A stream of the user's events, resuming after `last_event_id` from what the database keeps.
  std::unique_ptr<EventHub::Subscription> subscribe(const std::string& user_id,
                                                    const std::string& token_hash,
                                                    const std::string& last_event_id,
                                                    EventHub::Refusal& refusal);
  // Stops listening; waits for the listener (at most one poll interval).
  void stop();

 private:
  void listen();
  void catch_up(const std::string& user_id);
  void catch_up_logouts();

  Database& db_;
  const std::string uri_;
  EventHub& hub_;
  SessionCache& sessions_;
  const EventHub::Limits limits_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> next_prune_ms_{0};
  std::thread listener_;
};

}  // namespace kivd

#pragma once
// Live events between several servers on one PostgreSQL database: events are kept in the
// database, announced with NOTIFY, and every server listens on a connection of its own and
// brings what concerns its open streams into its EventHub. Logouts are announced the same way.
// A stream that resumes from further back than the hub holds reads the rest from the database, a
// page at a time as it drains, on threads of the relay.
#include "stores/db.h"
#include "live/events.h"
#include "live/sessions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kivd {

class EventRelay final : private EventHub::BacklogReader {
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
  void committed(Connection& connection);
  // Inside the logout's transaction: at its commit every server forgets the session and ends the
  // token's streams.
  static void announce_logout(Connection& connection, const std::string& token_hash);
  // A stream of the user's events, resuming after `last_event_id` from what the database keeps.
  std::unique_ptr<EventHub::Subscription> subscribe(const std::string& user_id,
                                                    const std::string& token_hash,
                                                    const std::string& last_event_id,
                                                    EventHub::Refusal& refusal);
  // Stops listening and reading pages; waits for the listener (at most one poll interval) and
  // for the pages being read.
  void stop();

 private:
  void listen();
  void catch_up(const std::set<std::string>& user_ids);
  void prune_if_due(Connection& connection);
  void catch_up_logouts();
  void request(EventHub::PageRequest request) override;
  void cancel(std::uint64_t stream) override;
  void read_pages();

  Database& db_;
  const std::string uri_;
  EventHub& hub_;
  SessionCache& sessions_;
  const EventHub::Limits limits_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::chrono::steady_clock::rep> next_prune_{0};
  std::thread listener_;
  std::mutex pages_mutex_;
  std::condition_variable pages_wake_;
  std::deque<EventHub::PageRequest> pages_;  // at most one per open stream
  std::vector<std::thread> page_readers_;
};

}  // namespace kivd

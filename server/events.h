#pragma once
#include "http.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivd {

struct Event {
  std::int64_t id = 0;
  std::string kind;                   // message, conversation, comment, post, resync
  std::string data;                   // one line of JSON
  std::vector<std::string> user_ids;  // sorted: the users who get it
  std::chrono::steady_clock::time_point at;
};

// What has happened, for the users it concerns: a ring of recent events in memory that the open
// streams read from, and that a reconnecting client resumes from by the last id it saw.
//
// Ids are unique across restarts: they count on from the start time in microseconds, so an id
// of an earlier run is always older than everything kept now (the client is told to resync).
class EventHub {
 public:
  struct Limits {
    std::chrono::seconds keep_for{600};  // events younger than this stay...
    std::size_t max_kept = 100000;       // ...unless there are more than this many
  };

  class Subscription {
   public:
    enum class State { open, revoked, closed };

    Subscription(EventHub& hub, std::string user_id, std::string token_hash);
    ~Subscription();  // leaves the hub
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Readable when there may be something new to take (an eventfd).
    int wake_fd() const { return wake_fd_; }
    // The events this user has not been sent yet, in order of their ids; clears the wake-up
    // signal.
    std::vector<std::shared_ptr<const Event>> take(State& state);

   private:
    friend class EventHub;
    void wake();
    bool drain_wake();  // true when the signal was set

    EventHub& hub_;
    const std::string user_id_;
    const std::string token_hash_;
    int wake_fd_ = -1;
    // Guarded by the hub's mutex:
    std::int64_t cursor_ = 0;  // every event up to this id has been looked at
    std::shared_ptr<const Event> resync_;
    bool looked_ = false;  // the log has been read once since subscribing
    State state_ = State::open;
  };

  explicit EventHub(Limits limits);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Adds one event for these users and wakes their streams.
  void publish(const char* kind, const Json& data, std::vector<std::string> user_ids);
  // Ends the streams that were opened with this token (it was revoked).
  void revoke(const std::string& token_hash);
  // Ends every stream and refuses new ones: the server is stopping.
  void close();

  // A stream of `user_id`'s events after `last_event_id` (the Last-Event-ID header): from now
  // when it is empty, or starting with a resync event when the events after it are no longer
  // all kept. Null once the hub is closed.
  std::unique_ptr<Subscription> subscribe(const std::string& user_id, const std::string& token_hash,
                                          const std::string& last_event_id);

 private:
  std::shared_ptr<const Event> resync_event();  // caller holds mutex_
  void prune();                                 // caller holds mutex_

  const Limits limits_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<const Event>> kept_;
  std::int64_t last_id_;     // the highest id given out
  std::int64_t kept_after_;  // every event with a larger id is in kept_
  std::unordered_multimap<std::string, Subscription*> by_user_;
  bool closed_ = false;
};

}  // namespace kivd

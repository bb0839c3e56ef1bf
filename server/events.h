#pragma once
#include "http.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivd {

struct Event {
  std::string kind;                   // message, conversation, comment, post, resync
  std::string data;                   // one line of JSON
  std::vector<std::string> user_ids;  // sorted: the users who get it
  std::chrono::steady_clock::time_point at;
  std::size_t bytes = 0;  // what keeping it costs, roughly
};

// One event as one user sees it: under that user's own id.
struct Delivery {
  std::int64_t id = 0;
  std::shared_ptr<const Event> event;
};

// What has happened, for the users it concerns: recent events in memory that the open streams
// read from, and that a reconnecting client resumes from by the last id it saw.
//
// Every user has ids of their own, one after another, so an id tells nothing of anyone else's
// activity. A user's ids start from the time their log was begun, in microseconds: an id of an
// earlier run is always older than everything kept now (the client is told to resync).
class EventHub {
 public:
  struct Limits {
    std::chrono::seconds keep_for{600};        // events younger than this stay...
    std::size_t max_kept = 100000;             // ...unless there are more than this many
    std::size_t max_kept_bytes = 64u << 20;    // ...or they take more memory than this
    std::size_t max_streams = 10000;           // open streams of all users
    std::size_t max_streams_per_user = 8;      // one more ends that user's oldest
  };

  class Subscription {
   public:
    enum class State { open, revoked, superseded, closed };

    ~Subscription();  // leaves the hub
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Called (on any thread, under the hub's lock: it must only schedule work) when there may
    // be something new to take.
    void on_wake(std::function<void()> wake);
    // This user's events not sent yet, in order, up to about `max_bytes` of data; `more` tells
    // whether some were left for the next call.
    std::vector<Delivery> take(State& state, std::size_t max_bytes, bool& more);

   private:
    friend class EventHub;
    Subscription(EventHub& hub, std::string user_id, std::string token_hash);
    void wake();  // caller holds the hub's mutex

    EventHub& hub_;
    const std::string user_id_;
    const std::string token_hash_;
    // Guarded by the hub's mutex:
    std::function<void()> wake_callback_;
    bool woken_ = true;        // something may be new since the last take()
    std::int64_t cursor_ = 0;  // every event of this user up to this id has been taken
    bool resync_ = false;      // the next take() starts with a resync event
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

  enum class Refusal { none, busy, closed };
  // A stream of `user_id`'s events after `last_event_id` (the Last-Event-ID header): from now
  // when it is empty, or starting with a resync event when the events after it are no longer
  // all kept. A user's stream beyond their share ends their oldest. Null, with the reason, when
  // every stream place is taken or the hub is closed.
  std::unique_ptr<Subscription> subscribe(const std::string& user_id, const std::string& token_hash,
                                          const std::string& last_event_id, Refusal& refusal);

 private:
  struct UserLog {
    std::int64_t last_id = 0;          // the highest id given to this user
    std::int64_t dropped_through = 0;  // the events of this user up to this id may be gone
    std::deque<Delivery> kept;         // in order of ids
    std::vector<Subscription*> streams;  // in the order they were opened
  };

  UserLog& user_log(const std::string& user_id);  // caller holds mutex_; made when missing
  void forget_if_unused(const std::string& user_id);  // caller holds mutex_
  void prune();                                   // caller holds mutex_
  void end_stream(Subscription& subscription, Subscription::State state);  // caller holds mutex_

  const Limits limits_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<const Event>> kept_;  // every user's, in the order they happened
  std::size_t kept_bytes_ = 0;
  std::unordered_map<std::string, UserLog> users_;
  // A log that was let go (nothing kept, no stream) is begun again above every id it gave out.
  std::int64_t forgotten_through_ = 0;
  std::size_t open_streams_ = 0;
  bool closed_ = false;
};

}  // namespace kivd

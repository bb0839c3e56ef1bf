#pragma once
#include "engine/http.h"
#include "stores/event_store.h"  // StoredEvent

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// An event a handler announces, before it has ids.
struct Announcement {
  std::string kind;
  Json data;
  std::vector<std::string> user_ids;  // those who get it, in any order
};

// One event as one user sees it: under that user's own id.
struct Delivery {
  std::int64_t id = 0;
  std::shared_ptr<const Event> event;
};

// What the database keeps of one user's events, read when a stream opens: their last id, and
// when the client resumes, whether every event after its Last-Event-ID is still kept. The events
// themselves are read later, a page at a time, as the stream takes them (EventHub::BacklogReader).
struct StoredBacklog {
  std::int64_t last_id = 0;
  bool resumable = false;         // every event after the client's id is still kept
  std::int64_t resume_after = 0;  // the client's id, when resumable
  std::int64_t resync_id = 0;     // when not resumable: the id the database gave the resync
};

// What has happened, for the users it concerns: recent events in memory that the open streams
// read from, and that a reconnecting client resumes from by the last id it saw.
//
// Every user has ids of their own, one after another, so an id tells nothing of anyone else's
// activity. A user's ids start from the time their log was begun, in microseconds: an id of an
// earlier run is always older than everything kept now (the client is told to resync).
class EventHub {
  struct UserLog;

 public:
  struct Limits {
    std::chrono::seconds keep_for{600};      // events younger than this stay...
    std::size_t max_kept = 100000;           // ...unless there are more than this many
    std::size_t max_kept_bytes = 64u << 20;  // ...or they take more memory than this
    std::size_t max_streams = 10000;         // open streams of all users
    std::size_t max_streams_per_user = 8;    // one more ends that user's oldest
  };

  // Shared hub: a stream's request for the events after its cursor that the hub does not hold.
  struct PageRequest {
    std::string user_id;
    std::uint64_t stream = 0;  // Subscription's serial number
    std::int64_t after = 0;
    std::size_t max_bytes = 0;  // about this much data; a single larger event is a page of its own
  };

  // Shared hub: reads those pages from the database, off the I/O threads that take() runs on.
  class BacklogReader {
   public:
    virtual ~BacklogReader() = default;
    // Both are called under the hub's lock: they must only queue or drop the work. A request is
    // answered by page_in() or page_failed(); `cancel` means its stream is gone.
    virtual void request(PageRequest request) = 0;
    virtual void cancel(std::uint64_t stream) = 0;
  };

  class Subscription {
   public:
    // interrupted: its backlog could not be read; the client resumes on a new stream.
    enum class State { open, revoked, superseded, interrupted, closed };

    ~Subscription();  // leaves the hub
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Called (on any thread, under the hub's lock: it must only schedule work) when there may
    // be something new to take.
    void on_wake(std::function<void()> wake);
    // This user's events not sent yet, in order, up to about `max_bytes` of data; `more` tells
    // whether some were left for the next call. On a shared hub, events older than what it holds
    // come from the database a page of about `max_bytes` at a time: until a page is in, none
    // come, and the stream is woken when it is.
    std::vector<Delivery> take(State& state, std::size_t max_bytes, bool& more);

   private:
    friend class EventHub;
    Subscription(EventHub& hub, std::string user_id, std::string token_hash, std::uint64_t serial);
    void wake();                                            // caller holds the hub's mutex
    void resync(std::vector<Delivery>& out, UserLog& log);  // caller holds the hub's mutex

    EventHub& hub_;
    const std::string user_id_;
    const std::string token_hash_;
    const std::uint64_t serial_;
    // Guarded by the hub's mutex:
    std::function<void()> wake_callback_;
    bool woken_ = true;           // something may be new since the last take()
    std::int64_t cursor_ = 0;     // every event of this user up to this id has been taken
    bool resync_ = false;         // the next take() starts with a resync event
    std::int64_t resync_id_ = 0;  // shared hub: the id the database gave that resync
    // Shared hub: a page of events older than what the hub holds, read from the database.
    std::deque<Delivery> page_;
    std::int64_t page_through_ = 0;   // its last id, resync placeholders included
    bool page_asked_ = false;         // the next page is being read
    bool resync_after_page_ = false;  // the database no longer keeps what follows the page
    State state_ = State::open;
  };

  // `shared`: several servers share one database, which gives out the ids and keeps the backlog;
  // this hub then keeps only what its own streams have yet to take (deliver() brings it in).
  explicit EventHub(Limits limits, bool shared = false);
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
  // The same for a shared hub, from what the database keeps of the user's events.
  std::unique_ptr<Subscription> subscribe(const std::string& user_id, const std::string& token_hash,
                                          const StoredBacklog& backlog, bool resume,
                                          Refusal& refusal);

  // Shared hub: events of `user_id` read from the database, in order of ids; those this hub has
  // already are skipped, and nothing is kept for a user without a stream here.
  void deliver(const std::string& user_id, std::vector<StoredEvent> events);
  // Shared hub: where its backlog pages are read (null: none; streams that need one resync).
  void set_backlog_reader(BacklogReader* reader);
  // Shared hub: the answer to a page request, the user's events after `request.after` in order of
  // ids, as many as the reader read; the stream takes them before what the hub holds. A missing
  // id means the database no longer keeps it: the stream resyncs after the events before it.
  void page_in(const PageRequest& request, std::vector<StoredEvent> events);
  // Shared hub: the page could not be read; its stream ends.
  void page_failed(const PageRequest& request);
  // Shared hub: the last id this hub holds of the user's events, or nothing without a stream.
  std::optional<std::int64_t> last_id(const std::string& user_id);
  // Shared hub: users with a stream here (to catch up after missing announcements).
  std::vector<std::string> users_with_streams();
  // The tokens that open streams here were opened with, each once (to catch up with logouts).
  std::vector<std::string> stream_tokens();

 private:
  struct UserLog {
    std::int64_t last_id = 0;            // the highest id given to this user
    std::int64_t dropped_through = 0;    // the events of this user up to this id may be gone
    std::deque<Delivery> kept;           // in order of ids
    std::vector<Subscription*> streams;  // in the order they were opened
  };

  UserLog& user_log(const std::string& user_id);      // caller holds mutex_; made when missing
  void forget_if_unused(const std::string& user_id);  // caller holds mutex_
  void prune();                                       // caller holds mutex_
  void end_stream(Subscription& subscription, Subscription::State state);  // caller holds mutex_

  std::unique_ptr<Subscription> open(const std::string& user_id, const std::string& token_hash,
                                     Refusal& refusal);  // caller holds mutex_; null if refused

  void deliver_locked(const std::string& user_id, std::vector<StoredEvent> events);
  // The open stream with this serial number, or null; caller holds mutex_.
  Subscription* find_stream(const std::string& user_id, std::uint64_t serial);
  static std::shared_ptr<const Event> make_event(const std::string& user_id, StoredEvent stored);

  const Limits limits_;
  const bool shared_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<const Event>> kept_;  // every user's, in the order they happened
  std::size_t kept_bytes_ = 0;
  std::unordered_map<std::string, UserLog> users_;
  // A log that was let go (nothing kept, no stream) is begun again above every id it gave out.
  std::int64_t forgotten_through_ = 0;
  std::size_t open_streams_ = 0;
  std::uint64_t next_serial_ = 0;
  BacklogReader* reader_ = nullptr;
  bool closed_ = false;
};

}  // namespace kivd

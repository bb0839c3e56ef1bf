#pragma once
// Live events as PostgreSQL keeps them when several servers share one database: each user's
// events under ids of their own, one after another, announced to every server with NOTIFY.
#include "stores/db.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivd {

// One user's event as the database keeps it. An empty kind holds the place of an id given to one
// stream's resync: it is counted, never sent.
struct StoredEvent {
  std::int64_t id = 0;
  std::string kind;
  std::string data;
};

// An event to keep for each of its users, inside the transaction of the change it announces.
struct NewEvent {
  std::string_view kind;
  std::string_view data;
  std::vector<std::string> user_ids;  // each once
};

struct StoredPage {
  std::vector<StoredEvent> events;
  bool more = false;  // later events were left for the next page
};

// What is kept of a user's events after an id.
struct KeptAfter {
  std::optional<std::int64_t> first_id;  // empty when nothing is kept after it
  std::int64_t events = 0;               // resync placeholders not counted
  std::int64_t bytes = 0;                // of their data
};

class EventStore {
 public:
  // What the announcements of events (a user id) and of logouts (a token hash) are sent on.
  static constexpr const char* events_channel = "kivd_events";
  static constexpr const char* logout_channel = "kivd_logout";

  explicit EventStore(Connection& connection) : connection_(connection) {}

  // Inside the transaction that makes them happen, after its other writes: keeps each event under
  // its users' next ids, in the order given, and announces each user on events_channel at the
  // commit (once). One statement whatever the number of users; it locks their counter rows in
  // one order (the users' ids), and they stay locked to the commit, so that a user's events
  // commit in order of ids.
  void add_events(const std::vector<NewEvent>& events);
  // Inside a transaction: the user's next id, held by a resync placeholder.
  std::int64_t add_resync_placeholder(const std::string& user_id);
  // The last id the user was given; 0 when none was.
  std::int64_t last_event_id(const std::string& user_id);
  KeptAfter kept_after(const std::string& user_id, std::int64_t after);
  // The user's events after `after`, in order of ids: at most `max_rows` of them and `max_bytes`
  // of data, but always the first whatever its size.
  StoredPage page_after(const std::string& user_id, std::int64_t after, std::size_t max_bytes,
                        std::int64_t max_rows);
  // Drops the events older than `keep_for`, by the database's clock (servers whose clocks differ
  // agree on an event's age), then the oldest beyond `max_kept` events or `max_kept_bytes`.
  void prune(std::chrono::seconds keep_for, std::size_t max_kept, std::size_t max_kept_bytes);

  // Inside the logout's transaction: announces the token hash on logout_channel at its commit.
  void announce_logout(const std::string& token_hash);
  // Whether the session of the token hash is still in force (a logout unheard of while the
  // announcements could not be listened to).
  bool session_is_live(const std::string& token_hash);

 private:
  Connection& connection_;
};

}  // namespace kivd

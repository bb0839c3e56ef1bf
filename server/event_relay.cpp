#include "event_relay.h"

#include "clock.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace kivd {

namespace {

constexpr const char* events_channel = "kivd_events";
constexpr const char* logout_channel = "kivd_logout";
// How often the listener looks up from its socket to see whether it is to stop.
constexpr int poll_ms = 200;
// Rows read from the database at once while a server catches up with a user's events.
constexpr std::int64_t catch_up_rows = 1000;

std::int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t wall_ms() { return now_us() / 1000; }

// The user's next id. The counter's row lock is held to the commit: a user's events commit in
// order of ids. A user's first id is the time in microseconds, after anything of an earlier log.
std::int64_t next_id(Connection& connection, const std::string& user_id) {
  Statement counter(connection,
                    "INSERT INTO event_counters (user_id, last_id) VALUES (?1, ?2) "
                    "ON CONFLICT (user_id) DO UPDATE SET last_id = event_counters.last_id + 1 "
                    "RETURNING last_id");
  counter.bind_all(user_id, now_us());
  counter.step();
  return counter.integer(0);
}

struct Listening {
  PGconn* connection = nullptr;
  ~Listening() { PQfinish(connection); }
};

// A connection of its own that LISTENs on both channels; null when PostgreSQL cannot be reached.
PGconn* open_listener(const std::string& uri) {
  // Deadlines for reaching the server and for its answers, unless the URI sets its own.
  const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "keepalives_idle", "dbname",
                            nullptr};
  const char* values[] = {"10", "30000", "30", uri.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr) return nullptr;
  if (PQstatus(connection) != CONNECTION_OK) {
    PQfinish(connection);
    return nullptr;
  }
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(connection, "LISTEN kivd_events; LISTEN kivd_logout");
  const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  if (!listening) {
    PQfinish(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace

EventRelay::EventRelay(Database& db, std::string uri, EventHub& hub, SessionCache& sessions,
                       EventHub::Limits limits)
    : db_(db), uri_(std::move(uri)), hub_(hub), sessions_(sessions), limits_(limits) {
  listener_ = std::thread([this] { listen(); });
}

EventRelay::~EventRelay() { stop(); }

void EventRelay::stop() {
  stopping_ = true;
  if (listener_.joinable()) listener_.join();
}

void EventRelay::write(Connection& connection, const std::vector<Announcement>& events) {
  // Each user's counter row stays locked to the commit. They are taken in one order on every
  // server, so two transactions with events for the same users never wait on each other.
  std::map<std::string, std::vector<const Announcement*>> by_user;
  for (const auto& event : events)
    for (const auto& user_id : event.user_ids) {
      auto& listed = by_user[user_id];
      if (listed.empty() || listed.back() != &event) listed.push_back(&event);
    }
  if (by_user.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(events.size());
  for (const auto& event : events) texts.push_back(event.data.dump());
  const std::int64_t created_at = wall_ms();
  for (const auto& [user_id, listed] : by_user)
    for (const Announcement* event : listed) {
      // One statement per event, as the locks are held from the first of them to the commit: the
      // user's next id (see next_id), the event under it, and its announcement, sent at the
      // commit to every server (only the user's id travels: the data may be large; the same
      // announcement twice in one transaction is sent once).
      Statement(connection,
                "WITH counter AS (INSERT INTO event_counters (user_id, last_id) VALUES (?1, ?2) "
                "ON CONFLICT (user_id) DO UPDATE SET last_id = event_counters.last_id + 1 "
                "RETURNING last_id) "
                "INSERT INTO events (user_id, id, kind, data, created_at) "
                "SELECT ?1, last_id, ?3, ?4, ?5 FROM counter "
                "RETURNING pg_notify('kivd_events', ?1)")
          .bind_all(user_id, now_us(), event->kind, texts[event - events.data()], created_at)
          .run();
    }
}

void EventRelay::announce_logout(Connection& connection, const std::string& token_hash) {
  Statement(connection, "SELECT pg_notify('kivd_logout', ?1)").bind(1, token_hash).run();
}

void EventRelay::prune_if_due(Connection& connection) {
  const std::int64_t now = wall_ms();
  std::int64_t due = next_prune_ms_;
  if (now < due || !next_prune_ms_.compare_exchange_strong(due, now + 10'000)) return;
  in_transaction(connection, [&] {
    Statement(connection, "DELETE FROM events WHERE created_at < ?1")
        .bind(1, now - static_cast<std::int64_t>(limits_.keep_for.count()) * 1000)
        .run();
    Statement(connection,
              "DELETE FROM events WHERE row_id <= (SELECT max(row_id) FROM events) - ?1")
        .bind(1, static_cast<std::int64_t>(limits_.max_kept))
        .run();
    // The newest events that fit in the byte budget stay.
    Statement(connection,
              "DELETE FROM events WHERE row_id <= (SELECT coalesce(max(row_id), 0) FROM "
              "(SELECT row_id, sum(length(data) + length(kind) + length(user_id)) "
              "OVER (ORDER BY row_id DESC) AS total FROM events) newest WHERE total > ?1)")
        .bind(1, static_cast<std::int64_t>(limits_.max_kept_bytes))
        .run();
  });
}

std::unique_ptr<EventHub::Subscription> EventRelay::subscribe(const std::string& user_id,
                                                              const std::string& token_hash,
                                                              const std::string& last_event_id,
                                                              EventHub::Refusal& refusal) {
  StoredBacklog backlog;
  const bool resume = !last_event_id.empty();
  {
    auto connection = db_.acquire();
    {
      Statement counter(*connection, "SELECT last_id FROM event_counters WHERE user_id = ?1");
      counter.bind(1, user_id);
      if (counter.step()) backlog.last_id = counter.integer(0);
    }
    std::int64_t last_seen = 0;
    const char* end = last_event_id.data() + last_event_id.size();
    const auto [stop, error] = std::from_chars(last_event_id.data(), end, last_seen);
    if (resume && error == std::errc() && stop == end && last_seen <= backlog.last_id) {
      Statement rows(*connection,
                     "SELECT id, kind, data FROM events WHERE user_id = ?1 AND id > ?2 "
                     "ORDER BY id LIMIT ?3");
      // Room for as many resync placeholders as events.
      rows.bind_all(user_id, last_seen, 2 * static_cast<std::int64_t>(limits_.max_kept) + 1);
      std::size_t bytes = 0;
      std::size_t count = 0;
      while (count <= limits_.max_kept && bytes <= limits_.max_kept_bytes && rows.step()) {
        backlog.events.push_back({rows.integer(0), rows.text(1), rows.text(2)});
        bytes += backlog.events.back().data.size();
        count += !backlog.events.back().kind.empty();
      }
      // Every event after the client's id is there, and within what a server keeps; an id the
      // user was never given finds no event right after it.
      backlog.resumable = count <= limits_.max_kept && bytes <= limits_.max_kept_bytes &&
                          (backlog.events.empty() ? last_seen == backlog.last_id
                                                  : backlog.events.front().id == last_seen + 1);
      backlog.resume_after = last_seen;
    }
    // The resync gets an id of its own after every id the user was given, kept as a placeholder
    // so that the user's ids stay one after another for every server.
    if (resume && !backlog.resumable)
      backlog.resync_id = in_transaction(*connection, [&] {
        const std::int64_t id = next_id(*connection, user_id);
        Statement(
            *connection,
            "INSERT INTO events (user_id, id, kind, data, created_at) VALUES (?1, ?2, '', '', ?3)")
            .bind_all(user_id, id, wall_ms())
            .run();
        return id;
      });
  }
  auto subscription = hub_.subscribe(user_id, token_hash, std::move(backlog), resume, refusal);
  // An announcement that came before the stream was in the hub was passed over.
  if (subscription) catch_up(user_id);
  return subscription;
}

void EventRelay::catch_up(const std::string& user_id) {
  for (;;) {
    const auto after = hub_.last_id(user_id);
    if (!after) return;  // no stream here
    std::vector<StoredEvent> events;
    {
      auto connection = db_.acquire();
      Statement rows(*connection,
                     "SELECT id, kind, data FROM events WHERE user_id = ?1 AND id > ?2 "
                     "ORDER BY id LIMIT ?3");
      rows.bind_all(user_id, *after, catch_up_rows);
      while (rows.step()) events.push_back({rows.integer(0), rows.text(1), rows.text(2)});
    }
    const bool full = static_cast<std::int64_t>(events.size()) == catch_up_rows;
    hub_.deliver(user_id, std::move(events));
    if (!full) return;
  }
}

void EventRelay::catch_up_logouts() {
  // Sessions are kept again, read afresh from now on...
  sessions_.resume();
  // ...and a stream whose token was revoked meanwhile ends.
  for (const auto& token_hash : hub_.stream_tokens()) {
    bool live = false;
    {
      auto connection = db_.acquire();
      Statement query(*connection,
                      "SELECT 1 FROM sessions WHERE token_hash = ?1 AND revoked_at IS NULL");
      query.bind(1, token_hash);
      live = query.step();
    }
    if (!live) hub_.revoke(token_hash);
  }
}

void EventRelay::listen() {
  // Announcements may have come while there was no connection, the first one included: the
  // server takes streams before its LISTEN is in place. Events and logouts are caught up with
  // once the LISTEN is in place again, so that nothing falls between.
  bool missed = true;
  // Until then, another server's logout goes unheard here: no session is trusted from memory.
  sessions_.suspend();
  while (!stopping_) {
    Listening listening{open_listener(uri_)};
    if (listening.connection == nullptr) {
      missed = true;
      // Try again in a second, looking up for stop() meanwhile.
      for (int waited = 0; waited < 1000 && !stopping_; waited += poll_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
      continue;
    }
    std::set<std::string> users;
    bool logouts_missed = false;
    if (missed) {
      for (auto& user_id : hub_.users_with_streams()) users.insert(std::move(user_id));
      logouts_missed = true;
      missed = false;
    }
    const int socket = PQsocket(listening.connection);
    while (!stopping_) {
      if (logouts_missed) {
        try {
          catch_up_logouts();
          logouts_missed = false;
        } catch (const std::exception&) {
          // The pool's connection failed: tried again after the next wait.
        }
      }
      for (const auto& user_id : users) {
        try {
          catch_up(user_id);
        } catch (const std::exception&) {
          // The pool's connection failed: the next announcement for the user catches up.
        }
      }
      users.clear();
      pollfd ready{socket, POLLIN, 0};
      if (::poll(&ready, 1, poll_ms) < 0 && errno != EINTR) break;
      if (PQconsumeInput(listening.connection) == 0) break;
      // Each is read and freed at once; at most what one read brought in is waiting.
      while (PGnotify* notice = PQnotifies(listening.connection)) {
        const std::string channel = notice->relname;
        std::string payload = notice->extra;
        PQfreemem(notice);
        if (channel == events_channel) {
          users.insert(std::move(payload));
        } else if (channel == logout_channel) {
          sessions_.revoke(payload);
          hub_.revoke(payload);
        }
      }
      if (PQstatus(listening.connection) != CONNECTION_OK) break;
    }
    missed = true;
    sessions_.suspend();
  }
}

}  // namespace kivd

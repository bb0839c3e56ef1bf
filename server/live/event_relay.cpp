#include "live/event_relay.h"

#include "support/clock.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

// The database's clock, in milliseconds: events are stamped and pruned by it, so that servers
// whose clocks differ agree on an event's age.
#define KIVD_DATABASE_NOW_MS "(extract(epoch FROM clock_timestamp()) * 1000)::bigint"

namespace kivd {

namespace {

constexpr const char* events_channel = "kivd_events";
constexpr const char* logout_channel = "kivd_logout";
// How often the listener looks up from its socket to see whether it is to stop.
constexpr int poll_ms = 200;
// What is read from the database at once while a server catches up with a user's events.
constexpr std::int64_t catch_up_rows = 1000;
constexpr std::size_t catch_up_bytes = 256 * 1024;
// Rows of one page of a resumed stream's backlog (its bytes are what the stream takes at once),
// and the threads that read them.
constexpr std::int64_t page_rows = 256;
constexpr int page_readers = 2;
// How often kept events are pruned, at most.
constexpr auto prune_every = std::chrono::seconds(10);

std::int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

struct StoredPage {
  std::vector<StoredEvent> events;
  bool more = false;  // later events were left for the next page
};

// The user's events after `after`, in order of ids: at most `max_rows` of them and `max_bytes` of
// data, but always the first whatever its size. The bytes are summed in the database over a
// LIMITed run of rows, so that no row beyond the page is sent but the first, without its data, to
// tell that there are more.
StoredPage read_page(Connection& connection, const std::string& user_id, std::int64_t after,
                     std::size_t max_bytes, std::int64_t max_rows) {
  Statement rows(connection,
                 "SELECT id, kind, CASE WHEN n = 1 OR (n <= ?3 AND total <= ?4) THEN data END "
                 "FROM (SELECT id, kind, data, row_number() OVER run AS n, "
                 "sum(octet_length(data)) OVER run AS total "
                 "FROM (SELECT id, kind, data FROM events WHERE user_id = ?1 AND id > ?2 "
                 "ORDER BY id LIMIT ?3 + 1) next WINDOW run AS (ORDER BY id)) page "
                 "WHERE n = 1 OR total - octet_length(data) <= ?4 ORDER BY id");
  rows.bind_all(user_id, after, max_rows, static_cast<std::int64_t>(max_bytes));
  StoredPage page;
  while (rows.step()) {
    if (rows.is_null(2)) {
      page.more = true;
      break;
    }
    page.events.push_back({rows.integer(0), rows.text(1), rows.text(2)});
  }
  return page;
}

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
  hub_.set_backlog_reader(this);
  listener_ = std::thread([this] { listen(); });
  for (int i = 0; i < page_readers; ++i) page_readers_.emplace_back([this] { read_pages(); });
}

EventRelay::~EventRelay() { stop(); }

void EventRelay::stop() {
  hub_.set_backlog_reader(nullptr);
  {
    std::lock_guard lock(pages_mutex_);
    stopping_ = true;
  }
  pages_wake_.notify_all();
  if (listener_.joinable()) listener_.join();
  for (auto& reader : page_readers_)
    if (reader.joinable()) reader.join();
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
                "SELECT ?1, last_id, ?3, ?4, " KIVD_DATABASE_NOW_MS
                " FROM counter "
                "RETURNING pg_notify('kivd_events', ?1)")
          .bind_all(user_id, now_us(), event->kind, texts[event - events.data()])
          .run();
    }
}

void EventRelay::announce_logout(Connection& connection, const std::string& token_hash) {
  Statement(connection, "SELECT pg_notify('kivd_logout', ?1)").bind(1, token_hash).run();
}

void EventRelay::prune_if_due(Connection& connection) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now().time_since_epoch().count();
  auto due = next_prune_.load();
  if (now < due || !next_prune_.compare_exchange_strong(
                       due, now + std::chrono::duration_cast<Clock::duration>(prune_every).count()))
    return;
  in_transaction(connection, [&] {
    Statement(connection, "DELETE FROM events WHERE created_at < " KIVD_DATABASE_NOW_MS " - ?1")
        .bind(1, static_cast<std::int64_t>(limits_.keep_for.count()) * 1000)
        .run();
    Statement(connection,
              "DELETE FROM events WHERE row_id <= (SELECT max(row_id) FROM events) - ?1")
        .bind(1, static_cast<std::int64_t>(limits_.max_kept))
        .run();
    // The newest events that fit in the byte budget stay.
    Statement(connection,
              "DELETE FROM events WHERE row_id <= (SELECT coalesce(max(row_id), 0) FROM "
              "(SELECT row_id, sum(octet_length(data) + octet_length(kind) + "
              "octet_length(user_id)) OVER (ORDER BY row_id DESC) AS total FROM events) newest "
              "WHERE total > ?1)")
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
      // Every event after the client's id is still kept when the next one is (they are pruned
      // oldest first), and they are within what a server keeps (pruning runs now and then only);
      // an id the user was never given finds no event right after it. Only their sizes are read
      // here: the events themselves come a page at a time as the stream takes them.
      Statement after(*connection,
                      "SELECT min(id), count(*) FILTER (WHERE kind <> ''), "
                      "coalesce(sum(octet_length(data)), 0) FROM events "
                      "WHERE user_id = ?1 AND id > ?2");
      after.bind_all(user_id, last_seen);
      after.step();
      const bool within = after.integer(1) <= static_cast<std::int64_t>(limits_.max_kept) &&
                          after.integer(2) <= static_cast<std::int64_t>(limits_.max_kept_bytes);
      backlog.resumable = within && (after.is_null(0) ? last_seen == backlog.last_id
                                                      : after.integer(0) == last_seen + 1);
      backlog.resume_after = last_seen;
    }
    // The resync gets an id of its own after every id the user was given, kept as a placeholder
    // so that the user's ids stay one after another for every server.
    if (resume && !backlog.resumable)
      backlog.resync_id = in_transaction(*connection, [&] {
        const std::int64_t id = next_id(*connection, user_id);
        Statement(*connection,
                  "INSERT INTO events (user_id, id, kind, data, created_at) "
                  "VALUES (?1, ?2, '', '', " KIVD_DATABASE_NOW_MS ")")
            .bind_all(user_id, id)
            .run();
        return id;
      });
  }
  auto subscription = hub_.subscribe(user_id, token_hash, backlog, resume, refusal);
  // An announcement that came before the stream was in the hub was passed over.
  if (subscription) catch_up(user_id);
  return subscription;
}

void EventRelay::catch_up(const std::string& user_id) {
  for (;;) {
    const auto after = hub_.last_id(user_id);
    if (!after) return;  // no stream here
    StoredPage page;
    {
      auto connection = db_.acquire();
      page = read_page(*connection, user_id, *after, catch_up_bytes, catch_up_rows);
    }
    hub_.deliver(user_id, std::move(page.events));
    if (!page.more) return;
  }
}

void EventRelay::request(EventHub::PageRequest request) {
  {
    std::lock_guard lock(pages_mutex_);
    pages_.push_back(std::move(request));
  }
  pages_wake_.notify_one();
}

void EventRelay::cancel(std::uint64_t stream) {
  std::lock_guard lock(pages_mutex_);
  pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                              [stream](const auto& request) { return request.stream == stream; }),
               pages_.end());
}

void EventRelay::read_pages() {
  std::unique_lock lock(pages_mutex_);
  for (;;) {
    pages_wake_.wait(lock, [this] { return stopping_ || !pages_.empty(); });
    if (stopping_) return;
    const EventHub::PageRequest request = std::move(pages_.front());
    pages_.pop_front();
    lock.unlock();
    try {
      StoredPage page;
      {
        auto connection = db_.acquire();
        page = read_page(*connection, request.user_id, request.after, request.max_bytes, page_rows);
      }
      hub_.page_in(request, std::move(page.events));
    } catch (const std::exception&) {
      hub_.page_failed(request);  // the client resumes on a new stream
    }
    lock.lock();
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

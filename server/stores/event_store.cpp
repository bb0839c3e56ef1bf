#include "stores/event_store.h"

#include <nlohmann/json.hpp>

// The database's clock, in milliseconds: events are stamped and pruned by it.
#define KIVD_DATABASE_NOW_MS "(extract(epoch FROM clock_timestamp()) * 1000)::bigint"

namespace kivd {

namespace {

// A user's first id is the time in microseconds, after anything of an earlier log.
std::int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void EventStore::add_events(const std::vector<NewEvent>& events) {
  // All of a transaction's events in one statement, late in it: the counter rows stay locked
  // from here to the commit only, so that senders into one busy conversation (who all lock its
  // members' counters) wait for one another no longer than a commit. Their ids in one order
  // everywhere (the users' ids), so that two such statements never wait on each other in a
  // cycle. A user's next ids are taken at once (their first is the time in microseconds, see
  // add_resync_placeholder); only the user's id travels with each announcement: the data may
  // be large.
  nlohmann::json given = nlohmann::json::array();
  for (const auto& event : events) {
    if (event.user_ids.empty()) continue;
    given.push_back({{"kind", event.kind}, {"data", event.data}, {"users", event.user_ids}});
  }
  if (given.empty()) return;
  Statement(connection_,
            "WITH given AS (SELECT u.user_id, e.n AS event_no, e.event->>'kind' AS kind, "
            "e.event->>'data' AS data "
            "FROM json_array_elements(?1::json) WITH ORDINALITY AS e(event, n) "
            "CROSS JOIN LATERAL json_array_elements_text(e.event->'users') AS u(user_id)), "
            "numbered AS (SELECT user_id, kind, data, "
            "row_number() OVER (PARTITION BY user_id ORDER BY event_no) AS k, "
            "count(*) OVER (PARTITION BY user_id) AS n FROM given), "
            "counters AS (INSERT INTO event_counters (user_id, last_id) "
            "SELECT user_id, ?2 + count(*) - 1 FROM given GROUP BY user_id ORDER BY user_id "
            "ON CONFLICT (user_id) DO UPDATE "
            "SET last_id = event_counters.last_id + (excluded.last_id - ?2 + 1) "
            "RETURNING user_id, last_id) "
            "INSERT INTO events (user_id, id, kind, data, created_at) "
            "SELECT numbered.user_id, counters.last_id - numbered.n + numbered.k, kind, "
            "data, " KIVD_DATABASE_NOW_MS
            " FROM numbered JOIN counters USING (user_id) ORDER BY 1, 2 "
            "RETURNING pg_notify(?3, user_id)")
      .bind_all(given.dump(), now_us(), events_channel)
      .run();
}

std::int64_t EventStore::add_resync_placeholder(const std::string& user_id) {
  // The counter's row lock is held to the commit: a user's events commit in order of ids.
  std::int64_t id = 0;
  {
    Statement counter(connection_,
                      "INSERT INTO event_counters (user_id, last_id) VALUES (?1, ?2) "
                      "ON CONFLICT (user_id) DO UPDATE SET last_id = event_counters.last_id + 1 "
                      "RETURNING last_id");
    counter.bind_all(user_id, now_us());
    counter.step();
    id = counter.integer(0);
  }
  Statement(connection_,
            "INSERT INTO events (user_id, id, kind, data, created_at) "
            "VALUES (?1, ?2, '', '', " KIVD_DATABASE_NOW_MS ")")
      .bind_all(user_id, id)
      .run();
  return id;
}

std::int64_t EventStore::last_event_id(const std::string& user_id) {
  Statement counter(connection_, "SELECT last_id FROM event_counters WHERE user_id = ?1");
  counter.bind(1, user_id);
  return counter.step() ? counter.integer(0) : 0;
}

KeptAfter EventStore::kept_after(const std::string& user_id, std::int64_t after) {
  Statement kept(connection_,
                 "SELECT min(id), count(*) FILTER (WHERE kind <> ''), "
                 "coalesce(sum(octet_length(data)), 0) FROM events "
                 "WHERE user_id = ?1 AND id > ?2");
  kept.bind_all(user_id, after);
  kept.step();
  KeptAfter result;
  if (!kept.is_null(0)) result.first_id = kept.integer(0);
  result.events = kept.integer(1);
  result.bytes = kept.integer(2);
  return result;
}

StoredPage EventStore::page_after(const std::string& user_id, std::int64_t after,
                                  std::size_t max_bytes, std::int64_t max_rows) {
  // The bytes are summed in the database over a LIMITed run of rows, so that no row beyond the
  // page is sent but the first, without its data, to tell that there are more.
  Statement rows(connection_,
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

void EventStore::prune(std::chrono::seconds keep_for, std::size_t max_kept,
                       std::size_t max_kept_bytes) {
  Statement(connection_, "DELETE FROM events WHERE created_at < " KIVD_DATABASE_NOW_MS " - ?1")
      .bind(1, static_cast<std::int64_t>(keep_for.count()) * 1000)
      .run();
  Statement(connection_, "DELETE FROM events WHERE row_id <= (SELECT max(row_id) FROM events) - ?1")
      .bind(1, static_cast<std::int64_t>(max_kept))
      .run();
  // The newest events that fit in the byte budget stay.
  Statement(connection_,
            "DELETE FROM events WHERE row_id <= (SELECT coalesce(max(row_id), 0) FROM "
            "(SELECT row_id, sum(octet_length(data) + octet_length(kind) + "
            "octet_length(user_id)) OVER (ORDER BY row_id DESC) AS total FROM events) newest "
            "WHERE total > ?1)")
      .bind(1, static_cast<std::int64_t>(max_kept_bytes))
      .run();
}

void EventStore::announce_logout(const std::string& token_hash) {
  Statement(connection_, "SELECT pg_notify(?2, ?1)").bind_all(token_hash, logout_channel).run();
}

bool EventStore::session_is_live(const std::string& token_hash) {
  Statement query(connection_,
                  "SELECT 1 FROM sessions WHERE token_hash = ?1 AND revoked_at IS NULL");
  query.bind(1, token_hash);
  return query.step();
}

}  // namespace kivd

#include "stores/rate_limiter.h"

#include "support/clock.h"
#include "support/crypto.h"

namespace kivd {

namespace {

// What the table keeps of a key: its hash (keys hold what people typed, and may be long).
std::string stored_key(const std::string& key) { return sha256_hex(key); }

}  // namespace

long long RateLimiter::try_record(Connection& connection, const std::string& key) {
  const std::int64_t now = now_ms();
  const std::int64_t window_ms = static_cast<std::int64_t>(window_.count()) * 1000;
  const auto [count, window_ends] = in_transaction(connection, [&] {
    // A window that has ended starts again at 1; a full one stays as it is, but one past the
    // limit, which tells this caller that it was refused.
    Statement upsert(connection,
                     "INSERT INTO rate_counts (limit_key, count, window_ends) VALUES (?1, 1, ?3) "
                     "ON CONFLICT (limit_key) DO UPDATE SET "
                     "count = CASE WHEN rate_counts.window_ends <= ?2 THEN 1 "
                     "WHEN rate_counts.count <= ?4 THEN rate_counts.count + 1 "
                     "ELSE rate_counts.count END, "
                     "window_ends = CASE WHEN rate_counts.window_ends <= ?2 THEN ?3 "
                     "ELSE rate_counts.window_ends END "
                     "RETURNING count, window_ends");
    upsert.bind_all(stored_key(key), now, now + window_ms, limit_);
    upsert.step();
    return std::pair(upsert.integer(0), upsert.integer(1));
  });
  if (count <= limit_) return 0;
  return (window_ends - now) / 1000 + 1;
}

void RateLimiter::reset(Connection& connection, const std::string& key) {
  in_transaction(connection, [&] {
    Statement(connection, "DELETE FROM rate_counts WHERE limit_key = ?1")
        .bind(1, stored_key(key))
        .run();
  });
}

void RateLimiter::release(Connection& connection, const std::string& key) {
  in_transaction(connection, [&] {
    Statement(connection,
              "UPDATE rate_counts SET count = count - 1 WHERE limit_key = ?1 AND count > 0")
        .bind(1, stored_key(key))
        .run();
  });
}

}  // namespace kivd

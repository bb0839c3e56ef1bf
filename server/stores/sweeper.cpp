#include "stores/sweeper.h"

#include "support/clock.h"

#include <cstdio>
#include <exception>

namespace kivd {

namespace {

// Rows deleted by one transaction: a backlog of millions is worked off in short steps, so that
// writers never wait long behind a sweep (SQLite has one writer at a time).
constexpr int batch_rows = 1000;

// Runs `sql` (with ?1 the time and ?2 the batch size) until it deletes less than a batch.
void delete_in_batches(Connection& connection, const char* sql, std::int64_t now) {
  for (;;) {
    const int deleted = in_transaction(
        connection, [&] { return Statement(connection, sql).bind_all(now, batch_rows).run(); });
    if (deleted < batch_rows) return;
  }
}

}  // namespace

Sweeper::Sweeper(Database& db, std::chrono::seconds interval)
    : db_(db), interval_(interval), thread_([this] { run(); }) {}

Sweeper::~Sweeper() { stop(); }

void Sweeper::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sweeper::sweep(Connection& connection, std::int64_t now) {
  // A verified address stays usable for registering until its verification expires.
  delete_in_batches(connection,
                    "DELETE FROM email_challenges WHERE id IN (SELECT id FROM email_challenges "
                    "WHERE expires_at <= ?1 AND coalesce(verification_expires_at, 0) <= ?1 "
                    "LIMIT ?2)",
                    now);
  delete_in_batches(connection,
                    "DELETE FROM sessions WHERE token_hash IN (SELECT token_hash FROM sessions "
                    "WHERE expires_at <= ?1 LIMIT ?2)",
                    now);
  delete_in_batches(connection,
                    "DELETE FROM rate_counts WHERE limit_key IN (SELECT limit_key FROM "
                    "rate_counts WHERE window_ends <= ?1 LIMIT ?2)",
                    now);
}

void Sweeper::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
    lock.unlock();
    try {
      auto connection = db_.acquire();
      sweep(*connection, now_ms());
    } catch (const std::exception& failure) {
      // Tried again at the next interval.
      std::fprintf(stderr, "kivd: sweep failed: %s\n", failure.what());
    }
    lock.lock();
  }
}

}  // namespace kivd

#include "stores/sweeper.h"

#include "stores/account_store.h"
#include "support/clock.h"

#include <cstdio>
#include <exception>

namespace kivd {

namespace {

// Rows deleted by one transaction: a backlog of millions is worked off in short steps, so that
// writers never wait long behind a sweep (SQLite has one writer at a time).
constexpr int batch_rows = 1000;

// Runs `delete_batch` (which deletes at most the rows it is given and says how many it did) until
// it deletes less than a batch.
template <typename DeleteBatch>
void delete_in_batches(Connection& connection, DeleteBatch&& delete_batch) {
  for (;;) {
    const int deleted = in_transaction(connection, [&] { return delete_batch(batch_rows); });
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
  AccountStore accounts(connection);
  delete_in_batches(connection,
                    [&](int rows) { return accounts.delete_expired_challenges(now, rows); });
  delete_in_batches(connection,
                    [&](int rows) { return accounts.delete_expired_sessions(now, rows); });
  delete_in_batches(connection, [&](int rows) {
    return Statement(connection,
                     "DELETE FROM rate_counts WHERE limit_key IN (SELECT limit_key FROM "
                     "rate_counts WHERE window_ends <= ?1 LIMIT ?2)")
        .bind_all(now, rows)
        .run();
  });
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

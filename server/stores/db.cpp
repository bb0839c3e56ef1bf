/*
 * Keeps the pool of database connections: acquire() leases an idle one or opens another within the
 * limit, and the lease's destructor returns it through give_back(). The mutex guards idle_ and
 * open_, and freed_ wakes a waiting request whenever a connection or a slot comes free. For SQLite
 * the connections also share one group commit and one checkpointer.
 */
#include "stores/db.h"

#include "stores/group_commit.h"
#include "stores/migrations.h"
#include "stores/postgres_backend.h"
#include "stores/sqlite_backend.h"

#include <algorithm>
#include <cstdio>

namespace kivd {

bool is_postgres_uri(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

// 1000 pages: SQLite's own default for its automatic checkpoints. A batch of commits: no more
// transactions than a reply should wait behind, taken for no longer than about an fsync lasts.
Database::Database(std::string location, std::size_t keep_idle, std::size_t max_open)
    : location_(std::move(location)),
      backend_(is_postgres_uri(location_) ? Backend::postgres : Backend::sqlite),
      keep_idle_(keep_idle),
      max_open_(std::max<std::size_t>(max_open, 1)) {
  // The checkpointer is made first because the group commit receives a pointer to it.
  if (backend_ == Backend::sqlite) {
    checkpointer_ = std::make_unique<Checkpointer>(location_, 1000);
    group_commit_ = std::make_unique<GroupCommit>(location_, checkpointer_.get(), 64,
                                                  std::chrono::milliseconds(5));
  }
  // The schema is migrated before any lease can exist, and the connection used for it becomes the
  // first idle one.
  auto connection = open();
  migrate(*connection);
  idle_.push_back({std::move(connection), std::chrono::steady_clock::now()});
  open_ = 1;
}

Database::~Database() { close(); }

std::unique_ptr<Connection> Database::open() {
  if (backend_ == Backend::postgres) return connect_postgres(location_);
  return std::make_unique<SqliteConnection>(location_, group_commit_.get(), checkpointer_.get());
}

Database::Lease Database::acquire() {
  {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, std::chrono::seconds(10),
                         [this] { return !idle_.empty() || open_ < max_open_; }))
      throw std::runtime_error("no database connection came free within 10 seconds");
    if (!idle_.empty()) {
      // Taking the most recently used lets the others age at the front, where give_back() looks
      // for one to close.
      auto connection = std::move(idle_.back().connection);
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
    // The slot is counted before the lock is released, so opening, which may be slow, neither
    // blocks others nor exceeds max_open_. A failed open gives the slot back.
    ++open_;
  }
  try {
    return Lease(*this, open());
  } catch (...) {
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
    throw;
  }
}

void Database::give_back(std::unique_ptr<Connection> connection) {
  std::unique_ptr<Connection> unused;  // closed outside the lock
  {
    std::lock_guard lock(mutex_);
    if (!connection->usable()) {  // a lost server connection is opened afresh next time
      unused = std::move(connection);
      --open_;
    } else {
      const auto now = std::chrono::steady_clock::now();
      idle_.push_back({std::move(connection), now});
      // Closes at most one connection per return, the longest idle.
      if (idle_.size() > keep_idle_ && now - idle_.front().since > std::chrono::minutes(1)) {
        unused = std::move(idle_.front().connection);
        idle_.pop_front();
        --open_;
      }
    }
  }
  freed_.notify_one();
}

void Database::close() {
  // Group commit closes before the checkpointer it points to is stopped.
  if (group_commit_ && group_commit_->close()) {
    const GroupCommit::Counts counts = group_commit_->counts();
    std::fprintf(stderr, "kivd: %llu write transactions in %llu commits\n",
                 static_cast<unsigned long long>(counts.transactions),
                 static_cast<unsigned long long>(counts.commits));
  }
  if (checkpointer_) checkpointer_->stop();
  std::lock_guard lock(mutex_);
  // Leased connections stay counted until they are given back.
  open_ -= idle_.size();
  idle_.clear();
}

}  // namespace kivd

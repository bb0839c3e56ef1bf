#include "stores/db.h"

#include "stores/group_commit.h"
#include "stores/migrations.h"
#include "stores/postgres_backend.h"
#include "stores/sqlite_backend.h"

#include <cstdio>

namespace kivd {

bool is_postgres_uri(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

// 1000 pages: SQLite's own default for its automatic checkpoints. A batch of commits: no more
// transactions than a reply should wait behind, taken for no longer than about an fsync lasts.
Database::Database(std::string location, std::size_t keep_idle)
    : location_(std::move(location)),
      backend_(is_postgres_uri(location_) ? Backend::postgres : Backend::sqlite),
      keep_idle_(keep_idle) {
  if (backend_ == Backend::sqlite) {
    checkpointer_ = std::make_unique<Checkpointer>(location_, 1000);
    group_commit_ = std::make_unique<GroupCommit>(location_, checkpointer_.get(), 64,
                                                  std::chrono::milliseconds(5));
  }
  auto connection = open();
  migrate(*connection);
  idle_.push_back({std::move(connection), std::chrono::steady_clock::now()});
}

Database::~Database() { close(); }

std::unique_ptr<Connection> Database::open() {
  if (backend_ == Backend::postgres) return connect_postgres(location_);
  return std::make_unique<SqliteConnection>(location_, group_commit_.get(), checkpointer_.get());
}

Database::Lease Database::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back().connection);
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  return Lease(*this, open());
}

void Database::give_back(std::unique_ptr<Connection> connection) {
  if (!connection->usable()) return;  // a lost server connection is opened afresh next time
  const auto now = std::chrono::steady_clock::now();
  std::unique_ptr<Connection> unused;  // closed outside the lock
  std::lock_guard lock(mutex_);
  idle_.push_back({std::move(connection), now});
  if (idle_.size() > keep_idle_ && now - idle_.front().since > std::chrono::minutes(1)) {
    unused = std::move(idle_.front().connection);
    idle_.pop_front();
  }
}

void Database::close() {
  if (group_commit_ && group_commit_->close()) {
    const GroupCommit::Counts counts = group_commit_->counts();
    std::fprintf(stderr, "kivd: %llu write transactions in %llu commits\n",
                 static_cast<unsigned long long>(counts.transactions),
                 static_cast<unsigned long long>(counts.commits));
  }
  if (checkpointer_) checkpointer_->stop();
  std::lock_guard lock(mutex_);
  idle_.clear();
}

}  // namespace kivd

#include "stores/group_commit.h"

#include <sqlite3.h>

#include <stdexcept>

#include "stores/sqlite_backend.h"

namespace kivd {

GroupCommit::GroupCommit(const std::string& path, Checkpointer* checkpointer,
                         std::size_t max_members, std::chrono::microseconds max_span)
    : max_members_(max_members),
      max_span_(max_span),
      writer_(std::make_unique<SqliteConnection>(path, nullptr, checkpointer)) {}

GroupCommit::~GroupCommit() { close(); }

SqliteConnection& GroupCommit::writer() {
  std::lock_guard lock(mutex_);
  if (closed_) throw std::runtime_error("SQLite: the database is closed");
  return *writer_;
}

void GroupCommit::sql(const char* text) { Statement(*writer_, text).run(); }

void GroupCommit::run(const std::function<void()>& body) {
  Member self;
  self.body = &body;
  std::unique_lock lock(mutex_);
  if (closed_) throw std::runtime_error("SQLite: the database is closed");
  queue_.push_back(&self);
  if (leading_) {
    arrived_.notify_one();
    self.wake.wait(lock, [&self] { return self.leads || self.done; });
  }
  if (!self.done) {
    // At the front of the queue: the batch begins with it.
    leading_ = true;
    lock.unlock();
    lead();
    lock.lock();
  }
  if (self.failure) std::rethrow_exception(self.failure);
  if (self.lost)
    throw TransactionConflict("SQLite: another transaction's failure rolled back its batch");
}

void GroupCommit::enter() {
  Member self;
  std::unique_lock lock(mutex_);
  if (closed_) throw std::runtime_error("SQLite: the database is closed");
  queue_.push_back(&self);
  if (leading_) {
    arrived_.notify_one();
    self.wake.wait(lock, [&self] { return self.leads; });
  }
  leading_ = true;
  queue_.pop_front();  // itself
  lock.unlock();
  own_turn_.lost = false;
  own_turn_.failure = nullptr;
  own_turn_.done = false;
  try {
    begin_batch();
    taken_ = 1;
    sql("SAVEPOINT request");
  } catch (...) {
    if (open_ && !sqlite3_get_autocommit(writer_->handle())) {
      try {
        sql("ROLLBACK");
      } catch (...) {
      }
    }
    open_ = false;
    end_batch();
    throw;
  }
}

void GroupCommit::leave(bool keep) {
  end_savepoint(own_turn_, keep);
  lead();
  if (!keep) return;
  if (own_turn_.failure) std::rethrow_exception(own_turn_.failure);
  if (own_turn_.lost)
    throw TransactionConflict("SQLite: another transaction's failure rolled back its batch");
}

GroupCommit::Member* GroupCommit::take() {
  std::unique_lock lock(mutex_);
  // Writers that were answered together come back together, a little apart: a batch that has
  // fewer than the last one waits for the others a while, at most about what a commit takes,
  // rather than commit without them and make them wait for its sync and then one of their own.
  if (queue_.empty() && open_ && taken_ < expected_)
    arrived_.wait_until(lock, began_ + std::min(max_span_, commit_time_),
                        [this] { return !queue_.empty(); });
  // A turn of its own thread leads a batch of its own.
  if (queue_.empty() || queue_.front()->body == nullptr) return nullptr;
  if (taken_ >= max_members_ || (open_ && std::chrono::steady_clock::now() - began_ >= max_span_))
    return nullptr;
  Member* next = queue_.front();
  queue_.pop_front();
  return next;
}

void GroupCommit::begin_batch() {
  sql("BEGIN IMMEDIATE");
  open_ = true;
  began_ = std::chrono::steady_clock::now();
}

void GroupCommit::lead() {
  while (Member* next = take()) {
    ++taken_;
    try {
      if (!open_) begin_batch();
      sql("SAVEPOINT request");
    } catch (...) {
      std::lock_guard lock(mutex_);
      next->failure = std::current_exception();
      settle(*next);
      break;
    }
    run_body(*next);
  }
  end_batch();
}

void GroupCommit::run_body(Member& member) {
  std::exception_ptr failure;
  try {
    (*member.body)();
  } catch (...) {
    failure = std::current_exception();
  }
  end_savepoint(member, !failure, failure);
}

void GroupCommit::end_savepoint(Member& member, bool keep, std::exception_ptr failure) {
  sqlite3* const db = writer_->handle();
  if (keep) {
    try {
      sql("RELEASE request");
    } catch (...) {
      keep = false;
      failure = std::current_exception();
    }
  }
  if (!keep && !sqlite3_get_autocommit(db)) {
    try {
      sql("ROLLBACK TO request");
      sql("RELEASE request");
    } catch (...) {
      // Its work cannot be told from the others' any more: none of it is kept.
      try {
        sql("ROLLBACK");
      } catch (...) {
      }
    }
  }
  std::lock_guard lock(mutex_);
  if (sqlite3_get_autocommit(db)) {
    // A failure (I/O, disk full, a lost savepoint) rolled back the batch's whole transaction,
    // and the kept members' work with it. The leader goes on with a new one.
    open_ = false;
    for (Member* kept : kept_) {
      kept->lost = true;
      settle(*kept);
    }
    kept_.clear();
    member.lost = keep;
    keep = false;
  }
  if (keep) {
    kept_.push_back(&member);
  } else {
    member.failure = failure;
    settle(member);  // its outcome is known: no need to wait for the COMMIT
  }
}

void GroupCommit::end_batch() {
  std::exception_ptr failure;
  expected_ = taken_;
  if (open_) {
    try {
      const auto start = std::chrono::steady_clock::now();
      sql("COMMIT");
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      commit_time_ = (3 * commit_time_ + took) / 4;
    } catch (...) {
      failure = std::current_exception();
      if (!sqlite3_get_autocommit(writer_->handle())) {
        try {
          sql("ROLLBACK");
        } catch (...) {
        }
      }
    }
    open_ = false;
  }
  std::lock_guard lock(mutex_);
  if (!failure && !kept_.empty()) {
    counts_.transactions += kept_.size();
    ++counts_.commits;
  }
  for (Member* member : kept_) {
    member->failure = failure;
    settle(*member);
  }
  kept_.clear();
  taken_ = 0;
  if (queue_.empty()) {
    leading_ = false;
    idle_.notify_all();
  } else {
    queue_.front()->leads = true;
    queue_.front()->wake.notify_one();
  }
}

// Notified with the mutex held: the member, once it sees `done`, may return and take its
// condition variable with it.
void GroupCommit::settle(Member& member) {
  member.done = true;
  member.wake.notify_one();
}

bool GroupCommit::close() {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  closed_ = true;
  idle_.wait(lock, [this] { return !leading_; });
  lock.unlock();
  writer_.reset();
  return true;
}

GroupCommit::Counts GroupCommit::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace kivd

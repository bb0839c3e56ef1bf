#include "stores/sqlite_backend.h"

#include <stdexcept>

#include "support/text.h"

namespace kivd {

namespace {

// SQL function search_key(text): lets a migration fold the text of posts stored before the folded
// copy was kept beside it.
void search_key_function(sqlite3_context* context, int, sqlite3_value** values) {
  const unsigned char* raw = sqlite3_value_text(values[0]);
  if (raw == nullptr) {
    sqlite3_result_null(context);
    return;
  }
  std::string key = text::search_key(reinterpret_cast<const char*>(raw));
  sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

}  // namespace

void SqliteQuery::fail(const char* what) const {
  throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
}

void SqliteQuery::bind_text(int index, std::string_view value) {
  if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail("bind");
}

void SqliteQuery::bind_integer(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail("bind");
}

void SqliteQuery::bind_null(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) fail("bind");
}

bool SqliteQuery::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  fail("step");
}

std::string_view SqliteQuery::view(int column) const {
  const unsigned char* value = sqlite3_column_text(statement_, column);
  if (value == nullptr) return {};
  return {reinterpret_cast<const char*>(value),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

SqliteConnection::SqliteConnection(const std::string& path, GroupCommit* group_commit,
                                   Checkpointer* checkpointer)
    : group_commit_(group_commit) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_extended_result_codes(db_, 1);
  // WAL with synchronous=FULL: a commit returns once the WAL is synced, so what a reply
  // acknowledges survives a power cut, not only a crash of this process. Group commit makes one
  // sync serve a batch of transactions.
  execute(
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA "
      "foreign_keys=ON;");
  sqlite3_create_function(db_, "search_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          search_key_function, nullptr, nullptr);
  if (checkpointer != nullptr) {
    // Replaces SQLite's automatic checkpoint after commits.
    sqlite3_wal_hook(
        db_,
        [](void* to, sqlite3*, const char*, int pages) {
          static_cast<Checkpointer*>(to)->wal_grew(pages);
          return SQLITE_OK;
        },
        checkpointer);
  }
}

SqliteConnection::~SqliteConnection() {
  cache_.clear();
  sqlite3_close(db_);
}

void SqliteConnection::execute(const char* sql) {
  if (writing_on_ != nullptr) return writing_on_->execute(sql);
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("SQL failed: " + message);
  }
}

Query& SqliteConnection::prepared(const char* sql) {
  if (writing_on_ != nullptr) return writing_on_->prepared(sql);
  auto found = cache_.find(sql);
  if (found != cache_.end()) return *found->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQLite prepare: ") + sqlite3_errmsg(db_));
  auto& query = cache_[sql];
  query = std::make_unique<SqliteQuery>(db_, statement);
  return *query;
}

void SqliteConnection::begin() {
  if (group_commit_ == nullptr) return execute("BEGIN IMMEDIATE");
  // Waiting for a turn that this thread holds would never end.
  if (writing_on_ != nullptr) throw std::logic_error("a transaction is open on this connection");
  writing_on_ = &group_commit_->enter();
}

void SqliteConnection::commit() {
  if (group_commit_ == nullptr) return execute("COMMIT");
  if (writing_on_ == nullptr) throw std::logic_error("no transaction is open on this connection");
  writing_on_ = nullptr;
  group_commit_->commit_turn();
}

void SqliteConnection::rollback() {
  if (group_commit_ == nullptr) return execute("ROLLBACK");
  if (writing_on_ == nullptr) return;  // a commit that failed has ended the turn already
  writing_on_ = nullptr;
  group_commit_->rollback_turn();
}

GroupCommit::GroupCommit(const std::string& path, Checkpointer* checkpointer,
                         std::size_t max_members, std::chrono::microseconds max_span)
    : max_members_(max_members),
      max_span_(max_span),
      writer_(std::make_unique<SqliteConnection>(path, nullptr, checkpointer)) {}

GroupCommit::~GroupCommit() { close(); }

void GroupCommit::run(const char* sql) { Statement(*writer_, sql).run(); }

SqliteConnection& GroupCommit::enter() {
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    turn_free_.wait(lock, [this] { return !turn_taken_; });
    --waiting_;
    if (writer_ == nullptr) {
      turn_free_.notify_one();
      throw std::runtime_error("SQLite: the database is closed");
    }
    turn_taken_ = true;
  }
  // The turn's holder alone touches the writer connection and the open batch.
  if (open_ == nullptr) {
    try {
      run("BEGIN IMMEDIATE");
    } catch (...) {
      release_turn();
      throw;
    }
    open_ = std::make_shared<Batch>();
    open_->began = std::chrono::steady_clock::now();
  }
  ++open_->members;
  try {
    run("SAVEPOINT request");
  } catch (...) {
    bool keep = false;
    end_turn(keep);
    throw;
  }
  return *writer_;
}

void GroupCommit::commit_turn() {
  bool kept = true;
  const std::shared_ptr<Batch> batch = end_turn(kept);
  if (kept) {
    std::unique_lock lock(mutex_);
    committed_.wait(lock, [&batch] { return batch->done; });
  }
  if (batch->lost)
    throw TransactionConflict(
        "SQLite: a failure in another transaction of the batch rolled this one back");
  if (!kept) throw std::runtime_error("SQLite: the transaction's savepoint could not be released");
  if (batch->failure) std::rethrow_exception(batch->failure);
}

void GroupCommit::rollback_turn() noexcept {
  bool keep = false;
  end_turn(keep);
}

std::shared_ptr<GroupCommit::Batch> GroupCommit::end_turn(bool& keep) noexcept {
  std::shared_ptr<Batch> batch = open_;
  sqlite3* const db = writer_->handle();
  if (keep) {
    try {
      run("RELEASE request");
    } catch (...) {
      keep = false;
    }
  }
  if (!keep && !sqlite3_get_autocommit(db)) {
    try {
      run("ROLLBACK TO request");
      run("RELEASE request");
    } catch (...) {
      // Its work cannot be told apart from the others' any more: none of it is kept.
      try {
        run("ROLLBACK");
      } catch (...) {
      }
    }
  }
  if (sqlite3_get_autocommit(db)) {
    // A failure (I/O, disk full, a lost savepoint) rolled back the batch's whole transaction.
    open_.reset();
    keep = false;
    batch->lost = true;
    finish(*batch);
  } else {
    if (keep) ++batch->kept;
    bool commit_now = false;
    {
      std::lock_guard lock(mutex_);
      commit_now = waiting_ == 0 || batch->members >= max_members_ ||
                   std::chrono::steady_clock::now() - batch->began >= max_span_;
    }
    if (commit_now) {
      open_.reset();
      commit_batch(*batch);
    }
  }
  release_turn();
  return batch;
}

void GroupCommit::commit_batch(Batch& batch) noexcept {
  try {
    run("COMMIT");
    std::lock_guard lock(mutex_);
    if (batch.kept > 0) {
      counts_.transactions += batch.kept;
      ++counts_.commits;
    }
  } catch (...) {
    batch.failure = std::current_exception();
    if (!sqlite3_get_autocommit(writer_->handle())) {
      try {
        run("ROLLBACK");
      } catch (...) {
      }
    }
  }
  finish(batch);
}

void GroupCommit::finish(Batch& batch) {
  {
    std::lock_guard lock(mutex_);
    batch.done = true;
  }
  committed_.notify_all();
}

void GroupCommit::release_turn() {
  std::lock_guard lock(mutex_);
  turn_taken_ = false;
  turn_free_.notify_one();
}

bool GroupCommit::close() {
  {
    std::unique_lock lock(mutex_);
    turn_free_.wait(lock, [this] { return !turn_taken_; });
    if (writer_ == nullptr) return false;
    turn_taken_ = true;
  }
  // A batch passed on to a writer that has not taken its turn yet: committed for its members.
  if (open_ != nullptr) {
    const std::shared_ptr<Batch> batch = std::move(open_);
    commit_batch(*batch);
  }
  std::unique_ptr<SqliteConnection> closing;
  {
    std::lock_guard lock(mutex_);
    closing = std::move(writer_);
    turn_taken_ = false;
  }
  turn_free_.notify_all();
  return true;
}

GroupCommit::Counts GroupCommit::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

Checkpointer::Checkpointer(const std::string& path, int threshold)
    : threshold_(threshold),
      connection_(std::make_unique<SqliteConnection>(path, nullptr, nullptr)),
      thread_([this] { run(); }) {}

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::wal_grew(int pages) {
  if (pages < threshold_) return;
  std::lock_guard lock(mutex_);
  due_ = true;
  wake_.notify_one();
}

void Checkpointer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  connection_.reset();
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || due_; });
    if (stopping_) return;
    due_ = false;
    lock.unlock();
    // PASSIVE: copies what no reader still needs and never waits for anyone; what is left is copied
    // next time. A failure leaves the WAL as it is, to be tried again.
    sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                              nullptr);
    lock.lock();
  }
}

}  // namespace kivd

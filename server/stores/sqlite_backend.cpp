#include "stores/sqlite_backend.h"

#include <stdexcept>

#include "stores/group_commit.h"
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
  // Waiting for a batch that this thread holds would never end.
  if (writing_on_ != nullptr) throw std::logic_error("a transaction is open on this connection");
  group_commit_->enter();
  writing_on_ = &group_commit_->writer();
}

void SqliteConnection::commit() {
  if (group_commit_ == nullptr) return execute("COMMIT");
  if (writing_on_ == nullptr) throw std::logic_error("no transaction is open on this connection");
  writing_on_ = nullptr;
  group_commit_->leave(true);
}

void SqliteConnection::rollback() {
  if (group_commit_ == nullptr) return execute("ROLLBACK");
  if (writing_on_ == nullptr) return;  // a commit that failed has ended it already
  writing_on_ = nullptr;
  group_commit_->leave(false);
}

bool SqliteConnection::run_transaction(const std::function<void()>& body) {
  if (group_commit_ == nullptr) return false;
  if (writing_on_ != nullptr) throw std::logic_error("a transaction is open on this connection");
  // The body's statements, on whichever thread runs it, go to the writer connection.
  writing_on_ = &group_commit_->writer();
  struct Done {
    SqliteConnection* connection;
    ~Done() { connection->writing_on_ = nullptr; }
  } done{this};
  group_commit_->run(body);
  return true;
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

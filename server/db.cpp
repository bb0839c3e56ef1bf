/*
 * Runs SQLite in WAL mode behind a pool of connections. Database::acquire() leases a Connection to
 * one holder; a Statement borrows a cached prepared statement from it, and a Transaction takes the
 * shared writer mutex before SQLite's own write lock. A commit reports the WAL's size through a
 * hook to the Checkpointer, whose thread copies the pages over a connection of its own. Errors in
 * opening, preparing, binding and stepping surface as std::runtime_error, while those of a
 * destructor's rollback or of a checkpoint are dropped.
 */
#include "db.h"

#include "schema.h"
#include "text.h"

#include <stdexcept>

namespace kivd {

namespace {

// SQL function search_key(text): lets the feed compare case- and width-folded text.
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

Connection::Connection(const std::string& path, std::mutex* writer, Checkpointer* checkpointer)
    : writer_(writer) {
  // NOMUTEX turns off SQLite's own locking of the handle, so a connection may be used by only one
  // thread at a time; a Lease gives it a single holder.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still leave a handle to close, and the destructor does not run after a
    // throwing constructor. The message is copied first because it belongs to the handle.
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_extended_result_codes(db_, 1);
  // WAL with synchronous=NORMAL: a committed transaction survives a crash of this process.
  execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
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

Connection::~Connection() {
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

void Connection::execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("SQL failed: " + message);
  }
}

// Compiles each distinct SQL text once per connection. Equal texts share one sqlite3_stmt, so two
// Statement objects with the same SQL must not be alive together on a connection: they would share
// cursor and bindings.
sqlite3_stmt* Connection::prepared(const char* sql) {
  auto found = cache_.find(sql);
  if (found != cache_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    fail("prepare");
  cache_.emplace(sql, statement);
  return statement;
}

void Connection::fail(const char* what) const {
  throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
}

Statement::Statement(Connection& connection, const char* sql)
    : connection_(connection), statement_(connection.prepared(sql)) {}

Statement::~Statement() {
  // A SELECT left half read would keep its read snapshot open in the cached statement and hold
  // back checkpoints; the reset ends it.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

Statement& Statement::bind(int index, std::string_view value) {
  if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    connection_.fail("bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_.fail("bind");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) connection_.fail("bind");
  return *this;
}

bool Statement::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  connection_.fail("step");
}

int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(connection_.handle());
}

std::string_view Statement::view(int column) const {
  // The text call comes before sqlite3_column_bytes() because it may convert the value, and the
  // length must be that of the converted text. SQL NULL gives an empty view; is_null() tells it
  // from an empty text.
  const unsigned char* value = sqlite3_column_text(statement_, column);
  if (value == nullptr) return {};
  return {reinterpret_cast<const char*>(value),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::string Statement::text(int column) const { return std::string(view(column)); }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool Statement::is_null(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  if (connection.writer() != nullptr) writer_ = std::unique_lock(*connection.writer());
  Statement(connection_, "BEGIN IMMEDIATE").run();
}

// The mutex is a member, released after this body, so the next writer starts once the rollback is
// over. ROLLBACK can fail if SQLite has already undone the transaction, and an exception leaving a
// destructor would end the process.
Transaction::~Transaction() {
  if (open_) {
    try {
      Statement(connection_, "ROLLBACK").run();
    } catch (...) {
    }
  }
}

// If COMMIT throws, open_ stays true and the destructor rolls back.
void Transaction::commit() {
  Statement(connection_, "COMMIT").run();
  open_ = false;
}

Checkpointer::Checkpointer(const std::string& path, int threshold)
    : threshold_(threshold),
      connection_(std::make_unique<Connection>(path, nullptr, nullptr)),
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
  // Joined before the connection goes, since run() uses it. A second call finds nothing to join
  // and an empty pointer, so close() followed by the destructor works.
  if (thread_.joinable()) thread_.join();
  connection_.reset();
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || due_; });
    if (stopping_) return;
    // Cleared before the copy, not after: a commit that crosses the threshold meanwhile sets it
    // again and gets another round. The mutex is free during the copy so that wal_grew(), called
    // from a commit, need not wait.
    due_ = false;
    lock.unlock();
    // PASSIVE: copies what no reader still needs and never waits for anyone; what is left is
    // copied next time. A failure leaves the WAL as it is, to be tried again.
    sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                              nullptr);
    lock.lock();
  }
}

// 1000 pages: SQLite's own default for its automatic checkpoints.
Database::Database(std::string path, std::size_t keep_idle)
    : path_(std::move(path)), keep_idle_(keep_idle), checkpointer_(path_, 1000) {
  auto connection = std::make_unique<Connection>(path_, &writer_, &checkpointer_);
  migrate(*connection);
  idle_.push_back({std::move(connection), std::chrono::steady_clock::now()});
}

Database::~Database() { close(); }

Database::Lease Database::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back().connection);
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  return Lease(*this, std::make_unique<Connection>(path_, &writer_, &checkpointer_));
}

void Database::give_back(std::unique_ptr<Connection> connection) {
  const auto now = std::chrono::steady_clock::now();
  std::unique_ptr<Connection> unused;  // closed outside the lock
  std::lock_guard lock(mutex_);
  idle_.push_back({std::move(connection), now});
  // At most one connection is closed per return. With keep_idle 16, the arrival of a 17th idle
  // connection lets the front one go, provided that one has been idle for over a minute.
  if (idle_.size() > keep_idle_ && now - idle_.front().since > std::chrono::minutes(1)) {
    unused = std::move(idle_.front().connection);
    idle_.pop_front();
  }
}

void Database::close() {
  checkpointer_.stop();
  std::lock_guard lock(mutex_);
  idle_.clear();
}

}  // namespace kivd

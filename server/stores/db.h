#pragma once
// The storage layer the handlers use: statements with numbered `?N` parameters over a pool of
// connections to SQLite (a file) or PostgreSQL (a postgresql:// URI). The handlers do not know
// which one they run on; the backends live in sqlite_backend.cpp and postgres_backend.cpp.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace kivd {

enum class Backend { sqlite, postgres };

// SQL whose text must differ between the backends, both forms side by side. Most SQL is written
// once in the common subset (`?N` parameters, ON CONFLICT, RETURNING) and needs no pair.
struct Sql {
  const char* sqlite;
  const char* postgres;
};

// The other writer's transaction got in the way (PostgreSQL's serialization failure or deadlock;
// on SQLite, a failure in another transaction committed in the same batch): the whole transaction
// may be run again.
class TransactionConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One prepared statement of a connection's cache, as a backend implements it.
class Query {
 public:
  virtual ~Query() = default;
  virtual void bind_text(int index, std::string_view value) = 0;
  virtual void bind_integer(int index, std::int64_t value) = 0;
  virtual void bind_null(int index) = 0;
  virtual bool step() = 0;
  // Rows changed by the statement that has run to completion.
  virtual int changes() = 0;
  virtual std::string_view view(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual bool is_null(int column) const = 0;
  // Drops the bindings and the rows, ready for the next use.
  virtual void reset() = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Backend backend() const = 0;
  // Runs a script of statements without parameters (migrations).
  virtual void execute(const char* sql) = 0;
  // The statement for `sql`, prepared once and cached by its text.
  virtual Query& prepared(const char* sql) = 0;
  // A write transaction; see Transaction.
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Runs `body` as a write transaction and returns once it is committed, perhaps running it on
  // another thread (SQLite's group commit); false, without running it, where a Transaction is
  // the way.
  virtual bool run_transaction(const std::function<void()>& body) {
    static_cast<void>(body);
    return false;
  }
  // False once the connection can no longer be used (the server went away).
  virtual bool usable() const { return true; }
};

// A prepared statement taken from its connection's cache; reset when it goes out of scope. Values
// are only ever bound as parameters, never spliced into SQL text.
class Statement {
 public:
  Statement(Connection& connection, const char* sql) : query_(connection.prepared(sql)) {}
  Statement(Connection& connection, Sql sql)
      : query_(connection.prepared(connection.backend() == Backend::sqlite ? sql.sqlite
                                                                           : sql.postgres)) {}
  ~Statement() { query_.reset(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view value) {
    query_.bind_text(index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::int64_t value) {
    query_.bind_integer(index, value);
    return *this;
  }
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind_null(int index) {
    query_.bind_null(index);
    return *this;
  }

  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // True while a row is available.
  bool step() { return query_.step(); }
  // Runs to completion; returns the number of rows changed.
  int run() {
    while (step()) {
    }
    return query_.changes();
  }

  std::string text(int column) const { return std::string(view(column)); }
  // The text of the current row's column, valid until the next step.
  std::string_view view(int column) const { return query_.view(column); }
  // Integers; a boolean column reads as 1 or 0.
  std::int64_t integer(int column) const { return query_.integer(column); }
  bool is_null(int column) const { return query_.is_null(column); }

 private:
  Query& query_;
};

// A write transaction, rolled back unless committed; its commit returns once it is on disk. On
// SQLite, writers of this process take turns on one connection, and transactions that queue up
// while one commits are committed together (stores/group_commit.h): their statements
// must end before the commit. On PostgreSQL, writers run side by side at READ COMMITTED, and
// whatever must not race is decided by a constraint or by a single atomic statement.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) { connection_.begin(); }
  ~Transaction() {
    if (open_) {
      try {
        connection_.rollback();
      } catch (...) {
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    connection_.commit();
    open_ = false;
  }

 private:
  Connection& connection_;
  bool open_ = true;
};

// Runs `body` inside a transaction and commits it; runs it again, a few times, when another
// writer's transaction conflicted with it. `body` must touch nothing but the database, since it may
// run more than once, and on SQLite it may run on another thread (one that commits a batch of
// transactions), while this one waits.
template <typename Body>
auto in_transaction(Connection& connection, Body&& body) {
  using Result = decltype(body());
  for (int attempt = 1;; ++attempt) {
    try {
      if constexpr (std::is_void_v<Result>) {
        if (connection.run_transaction([&] { body(); })) return;
        Transaction transaction(connection);
        body();
        transaction.commit();
        return;
      } else {
        std::optional<std::decay_t<Result>> batched;
        if (connection.run_transaction([&] { batched.emplace(body()); }))
          return std::move(*batched);
        Transaction transaction(connection);
        auto result = body();
        transaction.commit();
        return result;
      }
    } catch (const TransactionConflict&) {
      if (attempt == 5) throw;
    }
  }
}

class Checkpointer;
class GroupCommit;

// One connection per concurrent request, opened on demand and reused, at most `max_open` at once
// (a request waits up to 10 seconds for one). After a burst of concurrent requests, idle
// connections beyond `keep_idle` that have not been used for a minute are closed.
class Database {
 public:
  class Lease {
   public:
    Lease(Database& owner, std::unique_ptr<Connection> connection)
        : owner_(owner), connection_(std::move(connection)) {}
    ~Lease() { owner_.give_back(std::move(connection_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

   private:
    Database& owner_;
    std::unique_ptr<Connection> connection_;
  };

  // `location` is a SQLite file, or a postgresql:// (or postgres://) URI. Opens it and brings its
  // schema up to date.
  explicit Database(std::string location, std::size_t keep_idle = 16,
                    std::size_t max_open = SIZE_MAX);
  ~Database();

  Backend backend() const { return backend_; }
  Lease acquire();
  // Stops the checkpoints and closes every idle connection (the last close of a SQLite file
  // checkpoints its WAL). On SQLite, prints how many commits held how many write transactions.
  void close();

 private:
  void give_back(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> open();

  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };

  std::string location_;
  Backend backend_;
  const std::size_t keep_idle_;
  const std::size_t max_open_;
  std::unique_ptr<Checkpointer> checkpointer_;  // SQLite only
  std::unique_ptr<GroupCommit> group_commit_;   // SQLite only
  std::mutex mutex_;
  std::deque<Idle> idle_;  // the most recently used last
  std::size_t open_ = 0;   // idle and leased
  std::condition_variable freed_;
};

bool is_postgres_uri(std::string_view location);

}  // namespace kivd

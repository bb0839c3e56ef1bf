#pragma once
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kivd {

class Checkpointer;
class Connection;

// A prepared statement taken from its connection's cache; reset when it goes out of scope.
// Values are only ever bound as parameters, never spliced into SQL text.
class Statement {
 public:
  Statement(Connection& connection, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind_null(int index);

  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // True while a row is available.
  bool step();
  // Runs to completion; returns the number of rows changed.
  int run();

  std::string text(int column) const;
  // The text of the current row's column, valid until the next step.
  std::string_view view(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  Connection& connection_;
  sqlite3_stmt* statement_;
};

class Connection {
 public:
  // `writer` serialises this process's write transactions (see Transaction); `checkpointer`
  // takes over the WAL checkpoints from this connection's commits. Either may be null.
  Connection(const std::string& path, std::mutex* writer, Checkpointer* checkpointer);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void execute(const char* sql);
  sqlite3* handle() { return db_; }
  sqlite3_stmt* prepared(const char* sql);
  [[noreturn]] void fail(const char* what) const;
  std::mutex* writer() { return writer_; }

 private:
  sqlite3* db_ = nullptr;
  std::mutex* writer_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// A write transaction. IMMEDIATE takes SQLite's write lock up front, so two writers never
// deadlock on an upgrade; before that, writers of this process queue on the connection's writer
// mutex, since a writer that finds SQLite's lock taken sleeps in the busy handler (a millisecond
// and more) instead of starting the moment it is free.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  void commit();

 private:
  std::unique_lock<std::mutex> writer_;
  Connection& connection_;
  bool open_ = true;
};

// Copies the WAL's pages into the database file on a thread of its own once the WAL holds
// `threshold` pages. SQLite by default does this inside the COMMIT that crosses the threshold,
// so that request's reply waited for the copy and its two fsyncs, and every other writer
// queued on the writer mutex behind it. Durability does not change: a checkpoint only copies
// what is committed already, and it syncs the WAL before and the database file after.
class Checkpointer {
 public:
  Checkpointer(const std::string& path, int threshold);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Called by a connection after each commit with the pages now in the WAL.
  void wal_grew(int pages);
  // Ends the thread and closes its connection.
  void stop();

 private:
  void run();

  const int threshold_;
  std::unique_ptr<Connection> connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// One connection per concurrent request, opened on demand and reused (WAL lets readers
// run beside the one writer). After a burst of concurrent requests, idle connections beyond
// `keep_idle` that have not been used for a minute are closed, with their page caches.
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

  // Opens the file and brings its schema up to date.
  explicit Database(std::string path, std::size_t keep_idle = 16);
  ~Database();

  Lease acquire();
  // Stops the checkpoints and closes every idle connection (the last close checkpoints the
  // WAL).
  void close();

 private:
  void give_back(std::unique_ptr<Connection> connection);

  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };

  std::string path_;
  const std::size_t keep_idle_;
  std::mutex writer_;  // one write transaction at a time
  Checkpointer checkpointer_;
  std::mutex mutex_;
  std::deque<Idle> idle_;  // the most recently used last
};

}  // namespace kivd

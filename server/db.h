#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivd {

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
  // `writer` serialises this process's write transactions (see Transaction); null for none.
  Connection(const std::string& path, std::mutex* writer);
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

// One connection per concurrent request, opened on demand and reused (WAL lets readers
// run beside the one writer).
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
  explicit Database(std::string path);
  ~Database();

  Lease acquire();
  // Closes every idle connection (the last close checkpoints the WAL).
  void close();

 private:
  void give_back(std::unique_ptr<Connection> connection);

  std::string path_;
  std::mutex writer_;  // one write transaction at a time
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace kivd

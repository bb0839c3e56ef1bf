#pragma once
// The SQLite backend: one file in WAL mode, one writer at a time, commits grouped.
#include <sqlite3.h>

#include <condition_variable>
#include <thread>
#include <unordered_map>

#include "stores/db.h"

namespace kivd {

class SqliteQuery final : public Query {
 public:
  SqliteQuery(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  ~SqliteQuery() override { sqlite3_finalize(statement_); }

  void bind_text(int index, std::string_view value) override;
  void bind_integer(int index, std::int64_t value) override;
  void bind_null(int index) override;
  bool step() override;
  int changes() override { return sqlite3_changes(db_); }
  std::string_view view(int column) const override;
  std::int64_t integer(int column) const override {
    return sqlite3_column_int64(statement_, column);
  }
  bool is_null(int column) const override {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
  }
  void reset() override {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  [[noreturn]] void fail(const char* what) const;
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

class GroupCommit;  // stores/group_commit.h

class SqliteConnection final : public Connection {
 public:
  // `group_commit` runs this connection's write transactions (without one, they are SQLite's
  // own, on this connection); `checkpointer` takes over the WAL checkpoints from this
  // connection's commits. Either may be null.
  SqliteConnection(const std::string& path, GroupCommit* group_commit, Checkpointer* checkpointer);
  ~SqliteConnection() override;

  Backend backend() const override { return Backend::sqlite; }
  // Inside a write transaction, statements run on the group commit's writer connection.
  void execute(const char* sql) override;
  Query& prepared(const char* sql) override;
  // With a group commit, transactions are members of its batches: commit() returns once the
  // batch is on disk, and run_transaction() hands the body to whichever thread commits it.
  void begin() override;
  void commit() override;
  void rollback() override;
  bool run_transaction(const std::function<void()>& body) override;
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  GroupCommit* group_commit_;
  SqliteConnection* writing_on_ = nullptr;  // the writer, while a transaction is open
  std::unordered_map<std::string, std::unique_ptr<SqliteQuery>> cache_;
};

// Copies the WAL's pages into the database file on a thread of its own once the WAL holds
// `threshold` pages. SQLite by default does this inside the COMMIT that crosses the threshold, so
// that batch's replies waited for the copy and its two fsyncs, and every other writer queued behind
// it. Durability does not change: a checkpoint only copies what is committed
// already, and it syncs the WAL before and the database file after.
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
  std::unique_ptr<SqliteConnection> connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kivd

#pragma once
// The SQLite backend: one file in WAL mode, one writer at a time, commits grouped.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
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

class GroupCommit;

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
  void begin() override;
  // Returns once the transaction is on disk, committed with those of its batch.
  void commit() override;
  void rollback() override;
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  GroupCommit* group_commit_;
  SqliteConnection* writing_on_ = nullptr;  // the writer, while a transaction is open
  std::unordered_map<std::string, std::unique_ptr<SqliteQuery>> cache_;
};

// This process's write transactions, committed in batches so that one fsync of the WAL serves
// many. SQLite has one writer: each transaction takes its turn on one connection kept for
// writing, inside the batch's BEGIN IMMEDIATE and a savepoint of its own, which its failure rolls
// back alone. A turn ends by passing on to the next writer waiting, whose transaction joins the
// batch, or, when none waits or the batch is full, by committing the batch (with
// synchronous=FULL, one fsync) and waking its members. Writers that arrive during that commit
// form the next batch; a lone writer commits at once.
//
// The transactions of a batch run one after another, as they did one at a time: each sees what
// the earlier ones wrote, and all of it lands or none. A statement error that rolls back the whole
// transaction (I/O, disk full) takes the earlier members' work with it; they get
// TransactionConflict and are run again. Each transaction's statements must end before its
// commit, since the connection they ran on then passes to another thread.
class GroupCommit {
 public:
  // A batch holds at most `max_members` transactions and takes new ones for at most `max_span`
  // after its BEGIN, so that a member's reply waits for no more than that and one fsync.
  GroupCommit(const std::string& path, Checkpointer* checkpointer, std::size_t max_members,
              std::chrono::microseconds max_span);
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Waits for the turn, joins (or begins) the batch and opens the turn's savepoint; returns the
  // connection its statements run on.
  SqliteConnection& enter();
  // Keeps the turn's work and returns when the batch holding it is committed; throws when it was
  // not.
  void commit_turn();
  // Undoes the turn's work.
  void rollback_turn() noexcept;
  // Commits what is open and closes the writer connection; later transactions fail. For when no
  // request runs. False when it was closed already.
  bool close();

  // Transactions committed, and the commits that held them.
  struct Counts {
    std::uint64_t transactions = 0;
    std::uint64_t commits = 0;
  };
  Counts counts();

 private:
  struct Batch {
    std::chrono::steady_clock::time_point began;
    std::size_t members = 0;
    std::size_t kept = 0;
    bool done = false;
    bool lost = false;           // rolled back whole by a member's failure
    std::exception_ptr failure;  // of the COMMIT
  };

  // With the turn held: ends the turn's savepoint, keeping its work or undoing it (`keep` then
  // says which happened), and passes the turn on or commits the batch first. Returns the batch.
  std::shared_ptr<Batch> end_turn(bool& keep) noexcept;
  void commit_batch(Batch& batch) noexcept;
  // Wakes the batch's members.
  void finish(Batch& batch);
  void release_turn();
  void run(const char* sql);

  const std::size_t max_members_;
  const std::chrono::microseconds max_span_;
  std::unique_ptr<SqliteConnection> writer_;
  std::shared_ptr<Batch> open_;  // the batch whose transaction is open; the turn's holder's
  std::mutex mutex_;
  std::condition_variable turn_free_;
  std::condition_variable committed_;
  bool turn_taken_ = false;
  int waiting_ = 0;  // writers waiting for the turn
  Counts counts_;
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

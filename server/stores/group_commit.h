#pragma once
// Group commit for SQLite: one sync of the WAL serves a batch of write transactions.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivd {

class Checkpointer;
class SqliteConnection;

// This process's write transactions, committed in batches so that one sync of the WAL
// (synchronous=FULL) serves many. SQLite has one writer: transactions queue, and the first to
// find no batch being led leads the next. On the connection kept for writing it opens the batch
// (BEGIN IMMEDIATE) and runs the queued transactions one after another, each in a savepoint of its
// own so that its failure undoes its own work only, then COMMITs once and wakes every member with
// its outcome. Transactions that arrive during that COMMIT queue for the next batch, whose leader
// is woken as this one ends; a lone transaction commits at once.
//
// A transaction is either a body (in_transaction's), which the leader runs on its own thread, so
// that a batch costs no thread switch per member, or a turn of its own thread (a Transaction's),
// which always leads its batch: it runs its statements, and when it ends its turn it goes on with
// the bodies queued meanwhile. Members run one after another as they would one at a time: each
// sees what the earlier ones of its batch wrote, and all of a batch lands or none. A failure that
// rolls back the whole transaction (I/O error, disk full) fails the earlier members with
// TransactionConflict, to be run again. A transaction's statements must end before its commit:
// the writer connection then passes to another thread.
class GroupCommit {
 public:
  // A batch takes at most `max_members` transactions, and new ones for at most `max_span` after
  // its BEGIN: a member's reply waits for no more than that and one sync.
  GroupCommit(const std::string& path, Checkpointer* checkpointer, std::size_t max_members,
              std::chrono::microseconds max_span);
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // The connection that the transactions' statements run on.
  SqliteConnection& writer();

  // Runs `body` as a member of a batch, perhaps on another thread, and returns once the batch is
  // on disk. Throws what the body threw (its work undone), TransactionConflict when another
  // member's failure rolled the batch back, or the failure of the COMMIT.
  void run(const std::function<void()>& body);
  // A transaction whose statements this thread runs itself: returns when it may, with its
  // savepoint open in a new batch; leave() ends it, keeping its work (then returns once the batch
  // is on disk, and throws as run() does) or undoing it.
  void enter();
  void leave(bool keep);

  // Waits for the batches under way and closes the writer connection; later transactions fail.
  // False when it was closed already.
  bool close();

  // Transactions committed, and the commits that held them.
  struct Counts {
    std::uint64_t transactions = 0;
    std::uint64_t commits = 0;
  };
  Counts counts();

 private:
  struct Member {
    const std::function<void()>* body = nullptr;  // null: a turn of its own thread
    std::condition_variable wake;
    // Set under the mutex, each with a wake:
    bool leads = false;  // it leads the next batch
    bool done = false;   // its outcome is known
    // Its outcome:
    bool lost = false;           // another member's failure rolled the batch back
    std::exception_ptr failure;  // its own, or the COMMIT's
  };

  // Of the batch's leader, on its thread:
  Member* take();
  void begin_batch();
  void run_body(Member& member);
  // Keeps the member's work, or undoes it (`failure` then being why); settles it unless kept.
  void end_savepoint(Member& member, bool keep, std::exception_ptr failure = nullptr);
  void lead();  // runs queued bodies into the batch, then ends it
  void end_batch();
  void settle(Member& member);  // with the mutex held
  void sql(const char* text);

  const std::size_t max_members_;
  const std::chrono::microseconds max_span_;
  std::unique_ptr<SqliteConnection> writer_;

  std::mutex mutex_;
  std::deque<Member*> queue_;
  bool leading_ = false;  // a batch is being led; while not, the queue is empty
  bool closed_ = false;
  std::condition_variable idle_;     // no batch is being led
  std::condition_variable arrived_;  // a transaction joined the queue while a batch is led
  Counts counts_;

  // The batch, the leader's alone:
  bool open_ = false;  // BEGIN has run
  std::chrono::steady_clock::time_point began_;
  std::size_t taken_ = 0;
  std::size_t expected_ = 0;                  // transactions the last batch took
  std::chrono::microseconds commit_time_{0};  // how long a COMMIT takes, smoothed
  std::vector<Member*> kept_;  // the members whose work it holds, woken when it is committed
  Member own_turn_;            // the thread that leads it with a turn of its own
};

}  // namespace kivd

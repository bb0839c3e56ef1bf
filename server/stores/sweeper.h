#pragma once
#include "stores/db.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kivd {

// Deletes what has run out, every `interval` on a thread of its own: email challenges past
// their code's and their verification's time, expired sessions, ended rate-limit windows.
// Servers that share a database each sweep it; a second sweep finds nothing.
class Sweeper {
 public:
  Sweeper(Database& db, std::chrono::seconds interval);
  ~Sweeper();
  Sweeper(const Sweeper&) = delete;
  Sweeper& operator=(const Sweeper&) = delete;

  // Ends the thread; a sweep under way finishes first.
  void stop();

  // One sweep of everything that ended before `now` (ms since the epoch).
  static void sweep(Connection& connection, std::int64_t now);

 private:
  void run();

  Database& db_;
  const std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kivd

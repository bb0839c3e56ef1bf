#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kivd {

// The server's task queue. cpp-httplib serves a connection on one thread for its whole life
// (keep-alive included), so the pool follows the connections rather than the cores: `ready`
// workers always wait, and while a connection finds none idle another starts, up to
// `max_workers`; such extra workers leave after a while without work.
//
// An event stream holds its thread for as long as the client listens. A connection that turns
// into a stream therefore leaves the workers (a new one starts if fewer than `ready` would be
// left), and every open stream costs one thread more, up to `max_streams`.
class WorkerPool : public httplib::TaskQueue {
 public:
  // Holds one place of the stream budget until destroyed.
  class StreamSlot {
   public:
    explicit StreamSlot(WorkerPool& pool) : pool_(&pool) {}
    StreamSlot(StreamSlot&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;
    StreamSlot& operator=(StreamSlot&&) = delete;
    ~StreamSlot();

   private:
    WorkerPool* pool_;
  };

  WorkerPool(std::size_t ready, std::size_t max_workers, std::size_t max_streams,
             std::chrono::milliseconds linger = std::chrono::seconds(10));
  ~WorkerPool() override;

  void enqueue(std::function<void()> job) override;
  // Runs the queued jobs, then joins every thread.
  void shutdown() override;

  // Called on a worker thread whose connection becomes a stream. Empty when the budget is spent,
  // the pool is stopping or no thread could be started; the thread leaves once its job ends.
  static std::optional<StreamSlot> begin_stream();

 private:
  void run();
  void start_worker();  // caller holds mutex_
  void retire_self();   // caller holds mutex_
  void join_retired(std::unique_lock<std::mutex>& lock);

  const std::size_t ready_;
  const std::size_t max_workers_;
  const std::size_t max_streams_;
  const std::chrono::milliseconds linger_;  // how long an extra worker waits for work
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> retired_;  // finished threads, joined by the next caller
  std::size_t workers_ = 0;           // threads that take connections (not streams)
  std::size_t idle_ = 0;              // workers waiting for a connection
  std::size_t streams_ = 0;
  bool stopping_ = false;
};

}  // namespace kivd

#pragma once
#include <httplib.h>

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

// The server's task queue. cpp-httplib serves a connection on one thread for its whole life, so
// an event stream holds its thread for as long as the client listens. A connection that turns
// into a stream therefore hands its place to a new worker: `workers` threads always remain for
// ordinary requests, and every open stream costs one thread more, up to `max_streams`.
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

  WorkerPool(std::size_t workers, std::size_t max_streams);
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
  void join_retired(std::unique_lock<std::mutex>& lock);

  const std::size_t max_streams_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> retired_;  // finished stream threads, joined by the next caller
  std::size_t streams_ = 0;
  bool stopping_ = false;
};

}  // namespace kivd

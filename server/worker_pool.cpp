#include "worker_pool.h"

#include <system_error>

namespace kivd {

namespace {

thread_local WorkerPool* current_pool = nullptr;
// Set once this thread's connection became a stream: its replacement already runs, so the
// thread leaves when the connection ends.
thread_local bool leaves_after_job = false;

}  // namespace

WorkerPool::WorkerPool(std::size_t workers, std::size_t max_streams) : max_streams_(max_streams) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < workers; ++i) start_worker();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start_worker() {
  std::thread thread([this] { run(); });
  const auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void WorkerPool::join_retired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty()) return;
  std::vector<std::thread> finished = std::move(retired_);
  retired_.clear();
  lock.unlock();
  for (auto& thread : finished) thread.join();
  lock.lock();
}

void WorkerPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  wake_.notify_one();
  join_retired(lock);
}

void WorkerPool::run() {
  current_pool = this;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    if (leaves_after_job) {
      std::lock_guard lock(mutex_);
      auto self = threads_.find(std::this_thread::get_id());
      if (self != threads_.end()) {
        retired_.push_back(std::move(self->second));
        threads_.erase(self);
      }
      return;
    }
  }
}

void WorkerPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Stream threads may still start a replacement while they finish: join until none is left.
  while (!threads_.empty() || !retired_.empty()) {
    std::vector<std::thread> joining = std::move(retired_);
    retired_.clear();
    for (auto& [id, thread] : threads_) joining.push_back(std::move(thread));
    threads_.clear();
    lock.unlock();
    for (auto& thread : joining) thread.join();
    lock.lock();
  }
}

std::optional<WorkerPool::StreamSlot> WorkerPool::begin_stream() {
  WorkerPool* pool = current_pool;
  if (pool == nullptr) return std::nullopt;
  std::unique_lock lock(pool->mutex_);
  if (pool->stopping_ || pool->streams_ >= pool->max_streams_) return std::nullopt;
  // A second stream on the same keep-alive connection already has its replacement worker.
  if (!leaves_after_job) {
    try {
      pool->start_worker();
    } catch (const std::system_error&) {
      return std::nullopt;  // the system allows no more threads: answer "busy", stay a worker
    }
    leaves_after_job = true;
  }
  ++pool->streams_;
  return StreamSlot(*pool);
}

WorkerPool::StreamSlot::~StreamSlot() {
  if (pool_ == nullptr) return;
  std::lock_guard lock(pool_->mutex_);
  --pool_->streams_;
}

}  // namespace kivd

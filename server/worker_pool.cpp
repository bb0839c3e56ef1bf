#include "worker_pool.h"

#include <algorithm>
#include <system_error>

namespace kivd {

namespace {

thread_local WorkerPool* current_pool = nullptr;
// Set once this thread's connection became a stream: it no longer counts as a worker and
// leaves when the connection ends.
thread_local bool leaves_after_job = false;

}  // namespace

WorkerPool::WorkerPool(std::size_t ready, std::size_t max_workers, std::size_t max_streams,
                       std::chrono::milliseconds linger)
    : ready_(ready),
      max_workers_(std::max(ready, max_workers)),
      max_streams_(max_streams),
      linger_(linger) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < ready_; ++i) start_worker();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start_worker() {
  std::thread thread([this] { run(); });
  const auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
  ++workers_;
}

void WorkerPool::retire_self() {
  auto self = threads_.find(std::this_thread::get_id());
  if (self != threads_.end()) {  // absent once shutdown() has taken it to join
    retired_.push_back(std::move(self->second));
    threads_.erase(self);
  }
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
  // Every waiting connection gets a thread of its own while the limit allows; past it, the
  // connection waits for one to close.
  if (!stopping_ && idle_ < jobs_.size() && workers_ < max_workers_) {
    try {
      start_worker();
    } catch (const std::system_error&) {
      // the system allows no more threads: the connection waits for a worker
    }
  }
  wake_.notify_one();
  join_retired(lock);
}

void WorkerPool::run() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const auto has_work = [this] { return stopping_ || !jobs_.empty(); };
    if (workers_ > ready_)
      wake_.wait_for(lock, linger_, has_work);
    else
      wake_.wait(lock, has_work);
    --idle_;
    if (jobs_.empty()) {
      if (stopping_ || workers_ > ready_) {
        --workers_;
        retire_self();
        return;
      }
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the connection's state goes before the lock is taken again
    lock.lock();
    if (leaves_after_job) {  // a stream thread: begin_stream() took it out of the workers
      retire_self();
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
  // A second stream on the same keep-alive connection has left the workers already.
  if (!leaves_after_job) {
    if (pool->workers_ <= pool->ready_) {
      try {
        pool->start_worker();  // the ready workers stay as many
      } catch (const std::system_error&) {
        return std::nullopt;  // the system allows no more threads: answer "busy", stay a worker
      }
    }
    --pool->workers_;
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

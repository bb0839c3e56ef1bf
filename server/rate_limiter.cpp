/*
 * Keeps a deque of event times per key and drops those that have reached the window's age before
 * counting, so the limit slides instead of resetting at fixed moments. The public methods take the
 * mutex; the prune helpers expect it to be held.
 */
#include "rate_limiter.h"

namespace kivd {

void RateLimiter::prune(std::deque<Clock::time_point>& events, Clock::time_point now) const {
  while (!events.empty() && now - events.front() >= window_) events.pop_front();
}

void RateLimiter::prune_all(Clock::time_point now) {
  // Keeps memory bounded when many distinct keys pass through.
  if (events_.size() < 4096) return;
  for (auto it = events_.begin(); it != events_.end();) {
    prune(it->second, now);
    it = it->second.empty() ? events_.erase(it) : std::next(it);
  }
}

bool RateLimiter::exceeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = events_.find(key);
  if (found == events_.end()) return false;
  prune(found->second, Clock::now());
  return found->second.size() >= limit_;
}

void RateLimiter::record(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  prune_all(now);
  auto& events = events_[key];
  prune(events, now);
  events.push_back(now);
}

// Check and record share one lock, so two callers cannot both take the last place. A refused
// attempt is not recorded and does not prolong the wait.
bool RateLimiter::try_record(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  prune_all(now);
  auto& events = events_[key];
  prune(events, now);
  if (events.size() >= limit_) return false;
  events.push_back(now);
  return true;
}

void RateLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  events_.erase(key);
}

long long RateLimiter::retry_after_seconds(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = events_.find(key);
  if (found == events_.end() || found->second.empty()) return 0;
  auto left = window_ - (Clock::now() - found->second.front());
  // The cast truncates, so one is added: 2.3 seconds left gives 3.
  return std::chrono::duration_cast<std::chrono::seconds>(left).count() + 1;
}

}  // namespace kivd

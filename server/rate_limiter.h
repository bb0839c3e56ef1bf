#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kivd {

// Counts events per key in a sliding window (for example failed sign-ins per identifier).
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(std::size_t limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // True when the key already has `limit` events inside the window.
  bool exceeded(const std::string& key);
  void record(const std::string& key);
  // Records the event only when the limit is not reached yet; false when it is.
  bool try_record(const std::string& key);
  void reset(const std::string& key);
  // Seconds until the oldest event of the key leaves the window.
  long long retry_after_seconds(const std::string& key);

 private:
  void prune(std::deque<Clock::time_point>& events, Clock::time_point now) const;
  void prune_all(Clock::time_point now);

  std::size_t limit_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> events_;
};

}  // namespace kivd

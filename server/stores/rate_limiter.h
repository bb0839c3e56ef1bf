#pragma once
#include "stores/db.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kivd {

// Counts events per key in a window (for example sign-in attempts per identifier), in the
// database: every server that shares it counts the same events. A key's window opens with its
// first event and lasts `window`; the count starts again after it.
class RateLimiter {
 public:
  RateLimiter(std::size_t limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // Counts one more event of the key, unless it already has `limit` in its window: then nothing
  // is counted, and the answer is the seconds until the window ends (for Retry-After). Zero when
  // counted. One statement decides, so events that come at once are never counted past the limit.
  long long try_record(Connection& connection, const std::string& key);
  // Takes back one event counted by try_record (one that turned out not to count: a sign-in
  // that succeeded, a request that was not served).
  void release(Connection& connection, const std::string& key);
  void reset(Connection& connection, const std::string& key);

 private:
  const std::int64_t limit_;
  const std::chrono::seconds window_;
};

}  // namespace kivd

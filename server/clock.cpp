/*
 * Reads the wall clock as epoch milliseconds and writes such a value as UTC text.
 */
#include "clock.h"

#include <chrono>
#include <ctime>
#include <cstdio>

namespace kivd {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso8601(std::int64_t epoch_ms) {
  std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  int millis = static_cast<int>(epoch_ms % 1000);
  // Division rounds toward zero, so instants before 1970 can leave a negative remainder: -1 gives
  // 0 s and -1 ms, corrected to -1 s and 999 ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

}  // namespace kivd

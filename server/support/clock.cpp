/*
 * Reads the system clock and writes instants as ISO 8601 text in UTC. Years 1970 to 9999 take a
 * path that fills digits into a fixed pattern; others go through gmtime_r and snprintf. Both paths
 * write into the caller's buffer, and the view they return points there.
 */
#include "support/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kivd {

namespace {

// Any instant gmtime can tell, years of more than four digits included.
std::string_view iso8601_general(std::int64_t epoch_ms, std::array<char, 32>& text) {
  // Division truncates toward zero, so an instant before 1970 may have to borrow a second: -1
  // gives 0 s and -1 ms, then -1 s and 999 ms, which is 1969-12-31T23:59:59.999Z.
  std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  int millis = static_cast<int>(epoch_ms % 1000);
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  const int length = std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                   utc.tm_min, utc.tm_sec, millis);
  return {text.data(), static_cast<std::size_t>(length)};
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string_view iso8601(std::int64_t epoch_ms, std::array<char, 32>& text) {
  using namespace std::chrono;
  constexpr std::int64_t year_10000 = 253402300800000;
  if (epoch_ms < 0 || epoch_ms >= year_10000) return iso8601_general(epoch_ms, text);
  const sys_time<milliseconds> at{milliseconds(epoch_ms)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{at - day};
  constexpr std::string_view pattern = "0000-00-00T00:00:00.000Z";
  // Lays down the separators; the calls below overwrite only the zeros. No terminator is written,
  // so the returned view's length marks the end.
  pattern.copy(text.data(), pattern.size());
  // Fills from the last digit back and pads with zeros: 7 at width 3 gives 007.
  const auto digits = [&text](std::size_t from, long long value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
      text[from + i] = static_cast<char>('0' + value % 10);
  };
  digits(0, static_cast<int>(date.year()), 4);
  digits(5, static_cast<unsigned>(date.month()), 2);
  digits(8, static_cast<unsigned>(date.day()), 2);
  digits(11, time.hours().count(), 2);
  digits(14, time.minutes().count(), 2);
  digits(17, time.seconds().count(), 2);
  digits(20, time.subseconds().count(), 3);
  return {text.data(), pattern.size()};
}

std::string iso8601(std::int64_t epoch_ms) {
  std::array<char, 32> text;
  return std::string(iso8601(epoch_ms, text));
}

}  // namespace kivd

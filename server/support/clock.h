#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivd {

// Milliseconds since the Unix epoch, UTC. The database stores every instant this way.
std::int64_t now_ms();

// "2026-03-01T12:34:56.789Z": ISO 8601 in UTC with milliseconds.
std::string iso8601(std::int64_t epoch_ms);
// The same, written into `text` (no allocation: feeds write one per post).
std::string_view iso8601(std::int64_t epoch_ms, std::array<char, 32>& text);

}  // namespace kivd

#pragma once
#include <cstdint>
#include <string>

namespace kivd {

// Milliseconds since the Unix epoch, UTC. The database stores every instant this way.
std::int64_t now_ms();

// "2026-03-01T12:34:56.789Z": ISO 8601 in UTC with milliseconds.
std::string iso8601(std::int64_t epoch_ms);

}  // namespace kivd

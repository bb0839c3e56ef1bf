/*
 * Turns a one-time code into a single JSON line and writes it under a mutex, so that lines from
 * concurrent requests cannot mix.
 */
#include "outbox.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kivd {

void Outbox::send_code(const std::string& to, const std::string& code,
                       const std::string& challenge_id, const std::string& sent_at) {
  nlohmann::ordered_json message = {{"to", to},
                                    {"subject", "Your Kiv verification code"},
                                    {"code", code},
                                    {"challenge_id", challenge_id},
                                    {"sent_at", sent_at}};
  const std::string line = message.dump() + "\n";
  std::lock_guard lock(mutex_);
  if (!path_.empty()) {
    std::ofstream file(path_, std::ios::app | std::ios::binary);
    file << line;
    file.flush();
    // Tested after the flush, so a failed open and a failed write both surface here, as an
    // exception that reaches the caller.
    if (!file) throw std::runtime_error("cannot append to the outbox " + path_);
  }
  std::fputs(("outbox: " + line).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace kivd

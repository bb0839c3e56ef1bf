#pragma once
#include <mutex>
#include <string>

namespace kivd {

// Where one-time codes are "emailed" on a local server: one JSON line per message, appended
// to a file (when one is given) and printed on standard output.
class Outbox {
 public:
  explicit Outbox(std::string path) : path_(std::move(path)) {}

  void send_code(const std::string& to, const std::string& code, const std::string& challenge_id,
                 const std::string& sent_at);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
};

}  // namespace kivd

#pragma once
#include <mutex>
#include <string>

namespace kivd {

// Where one-time codes are "emailed" on a local server: one JSON line per message, appended to a
// file that only kivd's user may read. They are never printed: standard output may well end up
// in a log that others read.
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

/*
 * Appends each verification code as one JSON line to a local file. Message building needs no lock;
 * the mutex then covers open, write and close, so threads sharing an Outbox append one at a time.
 */
#include "support/outbox.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kivd {

void Outbox::send_code(const std::string& to, const std::string& code,
                       const std::string& challenge_id, const std::string& sent_at) {
  nlohmann::ordered_json message = {{"to", to},
                                    {"subject", "Your Kiv verification code"},
                                    {"code", code},
                                    {"challenge_id", challenge_id},
                                    {"sent_at", sent_at}};
  // dump() escapes line breaks inside the values, so the added newline is the record's sole one.
  const std::string line = message.dump() + "\n";
  std::lock_guard lock(mutex_);
  // Readable by kivd's own user only: the codes sign people up.
  const int file = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open the outbox " + path_);
  const ssize_t written = ::write(file, line.data(), line.size());
  // Saved first, because close() may overwrite errno. A short write sets no errno and is reported
  // as EIO.
  const int error = errno;
  ::close(file);
  if (written != static_cast<ssize_t>(line.size()))
    throw std::system_error(written < 0 ? error : EIO, std::generic_category(),
                            "cannot append to the outbox " + path_);
}

}  // namespace kivd

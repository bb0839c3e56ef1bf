#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kivd {

struct Account {
  std::string id;
  std::string username;
  std::string kiv_id;
  std::string email;
  std::string display_name;
  std::string preferred_language;
};

// A signed-in session: its account, the hash of its bearer token and its expiry.
struct Authenticated {
  Account account;
  std::string token_hash;
  std::int64_t expires_at = 0;  // ms since the epoch
};

// Sessions looked up lately, by token hash (tokens themselves are never kept, here or in the
// database), so that most requests learn their user without a database read.
//
// kivd's own logout removes an entry at once: revoke() after the revocation is committed. A
// lookup that read the database before that commit cannot put its stale answer back, because
// revoke() counts revocations and put() refuses an answer read before the latest one. An entry
// is trusted for `trust_ms` only, so a change made to the database by other means shows within
// that time, and never past the session's own expiry.
class SessionCache {
 public:
  explicit SessionCache(std::int64_t trust_ms = 10'000, std::size_t max_entries = 10'000)
      : trust_ms_(trust_ms), max_entries_(max_entries) {}

  std::optional<Authenticated> find(const std::string& token_hash, std::int64_t now);
  // Read before looking the session up in the database; put() needs it.
  std::uint64_t revocations();
  void put(const Authenticated& session, std::uint64_t revocations_before, std::int64_t now);
  void revoke(const std::string& token_hash);
  // While revocations cannot be heard of (another server's logout), nothing is kept: suspend()
  // forgets every entry and keeps no new one until resume(), which forgets them once more.
  void suspend();
  void resume();

 private:
  struct Entry {
    Authenticated session;
    std::int64_t read_at;
  };

  const std::int64_t trust_ms_;
  const std::size_t max_entries_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t revocations_ = 0;
  bool suspended_ = false;
};

}  // namespace kivd

/*
 * Keeps sessions in memory under one mutex. After a miss in find(), the caller takes
 * revocations(), reads the database, then hands put() that count; a revoke(), suspend() or
 * resume() in between makes put() discard the answer.
 */
#include "live/sessions.h"

#include <iterator>

namespace kivd {

std::optional<Authenticated> SessionCache::find(const std::string& token_hash, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(token_hash);
  if (found == entries_.end()) return std::nullopt;
  // With the default trust of 10,000 ms, an entry read at 5,000 is served at 14,999 and erased at
  // 15,000.
  if (now - found->second.read_at >= trust_ms_ || found->second.session.expires_at <= now) {
    entries_.erase(found);
    return std::nullopt;
  }
  return found->second.session;
}

std::uint64_t SessionCache::revocations() {
  std::lock_guard lock(mutex_);
  return revocations_;
}

void SessionCache::put(const Authenticated& session, std::uint64_t revocations_before,
                       std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (suspended_ || revocations_ != revocations_before) return;
  if (entries_.size() >= max_entries_) {
    std::erase_if(entries_,
                  [&](const auto& entry) { return now - entry.second.read_at >= trust_ms_; });
    // Still full of fresh entries: drop them all, so the map stays bounded and later lookups just
    // miss.
    if (entries_.size() >= max_entries_) entries_.clear();
  }
  entries_.insert_or_assign(session.token_hash, Entry{session, now});
}

void SessionCache::revoke(const std::string& token_hash) {
  std::lock_guard lock(mutex_);
  // Counted even without an entry, as a lookup of this token may be under way.
  ++revocations_;
  entries_.erase(token_hash);
}

void SessionCache::suspend() {
  std::lock_guard lock(mutex_);
  ++revocations_;
  entries_.clear();
  suspended_ = true;
}

void SessionCache::resume() {
  std::lock_guard lock(mutex_);
  // An answer read while suspended may predate a logout this server never heard of.
  ++revocations_;
  entries_.clear();
  suspended_ = false;
}

}  // namespace kivd

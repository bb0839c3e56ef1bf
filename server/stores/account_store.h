#pragma once
// Accounts, their sessions, and the email challenges that come before an account: the tables
// users, sessions and email_challenges.
#include "live/sessions.h"
#include "stores/db.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivd {

// An account as sign-in finds it, with the hash its password is checked against.
struct SignInRecord {
  Account account;
  std::string password_hash;
};

// Which name a refused new account wanted that another account holds.
enum class Taken { username, email };

// A one-time code sent to `email`; only the code's hash is kept.
struct EmailChallenge {
  std::string id;
  std::string email;
  std::string code_hash;
  std::int64_t created_at = 0;  // ms since the epoch, as every time here
  std::int64_t expires_at = 0;
};

// Why a code attempt was not allowed.
enum class CodeRefusal {
  invalid,  // no such challenge for that address, or verified already
  expired,
  attempts_spent,  // every attempt of the challenge has been counted
};

class AccountStore {
 public:
  explicit AccountStore(Connection& connection) : connection_(connection) {}

  std::optional<Account> by_id(const std::string& id);
  std::optional<Account> by_kiv_id(const std::string& kiv_id);
  bool exists(const std::string& user_id);
  // The account whose kiv id, username or email is `identifier`.
  std::optional<SignInRecord> for_sign_in(const std::string& identifier);
  // False, and nothing added, when its id, username, kiv id or email is taken: the unique keys
  // decide, also between servers.
  bool add(const Account& account, const std::string& password_hash, std::int64_t created_at);
  // What a refused add() of `username` and `email` found taken.
  Taken which_taken(const std::string& username, const std::string& email);

  void add_session(const std::string& token_hash, const std::string& user_id,
                   std::int64_t created_at, std::int64_t expires_at);
  // The session of `token_hash` unless it is unknown, revoked or expired at `now`.
  std::optional<Authenticated> live_session(const std::string& token_hash, std::int64_t now);
  // False when it was revoked already or never existed.
  bool revoke_session(const std::string& token_hash, std::int64_t now);
  // Deletes at most `limit` sessions expired at `now`; returns how many.
  int delete_expired_sessions(std::int64_t now, int limit);

  void add_challenge(const EmailChallenge& challenge);
  // Counts one attempt at the code of an unverified, unexpired challenge for `email` that has
  // attempts left, and returns the code's hash; nothing when no attempt is allowed. The statement
  // that counts is the one that allows, so attempts sent at once get no more between them.
  std::optional<std::string> count_code_attempt(const std::string& challenge_id,
                                                const std::string& email, std::int64_t now,
                                                int max_attempts);
  // Why count_code_attempt() allowed none.
  CodeRefusal why_code_refused(const std::string& challenge_id, const std::string& email,
                               std::int64_t now);
  // Marks the challenge verified, with the hash of the token that registers with it; false when
  // it was verified already (only one of two right answers sent at once verifies).
  bool mark_verified(const std::string& challenge_id, std::int64_t now,
                     const std::string& verification_hash, std::int64_t verification_expires_at);
  // Whether a verification of `email` is unused and unexpired. claim_verification() decides.
  bool has_usable_verification(const std::string& verification_hash, const std::string& email,
                               std::int64_t now);
  // Spends the verification: true for the one caller that claims it while it is usable.
  bool claim_verification(const std::string& verification_hash, const std::string& email,
                          std::int64_t now);
  // Deletes at most `limit` challenges whose code and verification have both expired at `now`;
  // returns how many.
  int delete_expired_challenges(std::int64_t now, int limit);

 private:
  Connection& connection_;
};

}  // namespace kivd

/*
 * Keeps users, sessions and email challenges in SQL tables reached through one connection.
 * Registration takes a challenge from add_challenge through count_code_attempt and mark_verified
 * to claim_verification, after which add creates the user. The steps that change a state test it
 * in the WHERE clause of the same statement, so concurrent requests need no separate check
 * beforehand. A returned row or a count of changed rows tells the caller whether the step took
 * effect.
 */
#include "stores/account_store.h"

// The columns read_account() reads, first in a row.
#define KIVD_ACCOUNT_COLUMNS "id, username, kiv_id, email, display_name, preferred_language"

namespace kivd {

namespace {

// Reads by position, so every query passed here must select these six columns first and in this
// order. Further columns start at index 6.
Account read_account(const Statement& row) {
  return Account{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)};
}

}  // namespace

std::optional<Account> AccountStore::by_id(const std::string& id) {
  Statement query(connection_, "SELECT " KIVD_ACCOUNT_COLUMNS " FROM users WHERE id = ?1");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

std::optional<Account> AccountStore::by_kiv_id(const std::string& kiv_id) {
  Statement query(connection_, "SELECT " KIVD_ACCOUNT_COLUMNS " FROM users WHERE kiv_id = ?1");
  query.bind(1, kiv_id);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

bool AccountStore::exists(const std::string& user_id) {
  Statement query(connection_, "SELECT 1 FROM users WHERE id = ?1");
  query.bind(1, user_id);
  return query.step();
}

// One parameter is compared with three columns, so a user may sign in with any of the identifiers.
// The password hash follows the account columns and is therefore read at index 6.
std::optional<SignInRecord> AccountStore::for_sign_in(const std::string& identifier) {
  Statement query(connection_, "SELECT " KIVD_ACCOUNT_COLUMNS
                               ", password_hash FROM users "
                               "WHERE kiv_id = ?1 OR username = ?1 OR email = ?1 LIMIT 1");
  query.bind(1, identifier);
  if (!query.step()) return std::nullopt;
  return SignInRecord{read_account(query), query.text(6)};
}

// A conflict on a unique column changes no row instead of raising an error, so false means that
// something was taken; which_taken then finds out what.
bool AccountStore::add(const Account& account, const std::string& password_hash,
                       std::int64_t created_at) {
  Statement insert(connection_, "INSERT INTO users (" KIVD_ACCOUNT_COLUMNS
                                ", password_hash, created_at) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT DO NOTHING");
  return insert
             .bind_all(account.id, account.username, account.kiv_id, account.email,
                       account.display_name, account.preferred_language, password_hash, created_at)
             .run() != 0;
}

Taken AccountStore::which_taken(const std::string& username, const std::string& email) {
  // The username when both are taken (or when the holder is gone again).
  Statement taken(connection_,
                  "SELECT username = ?1 OR kiv_id = ?1 FROM users "
                  "WHERE username = ?1 OR kiv_id = ?1 OR email = ?2 ORDER BY 1 DESC LIMIT 1");
  taken.bind_all(username, email);
  // The selected comparison is 1 for a row that holds the name and 0 for one that matches by email
  // alone. Descending order puts the name first, so if one user has the name and another the
  // email, the answer is username.
  return !taken.step() || taken.integer(0) ? Taken::username : Taken::email;
}

void AccountStore::add_session(const std::string& token_hash, const std::string& user_id,
                               std::int64_t created_at, std::int64_t expires_at) {
  Statement(connection_,
            "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) "
            "VALUES (?1, ?2, ?3, ?4)")
      .bind_all(token_hash, user_id, created_at, expires_at)
      .run();
}

// The column list is written out with the u prefix and must keep the order read_account expects.
// Expiry is exclusive: a session expiring at 1000 is live at 999 and no longer at 1000.
std::optional<Authenticated> AccountStore::live_session(const std::string& token_hash,
                                                        std::int64_t now) {
  Statement query(
      connection_,
      "SELECT u.id, u.username, u.kiv_id, u.email, u.display_name, "
      "u.preferred_language, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ?1 AND s.revoked_at IS NULL AND s.expires_at > ?2");
  query.bind_all(token_hash, now);
  if (!query.step()) return std::nullopt;
  return Authenticated{read_account(query), token_hash, query.integer(6)};
}

// The NULL test preserves the time of the first revocation, and makes a repeated call return
// false, as an unknown token does.
bool AccountStore::revoke_session(const std::string& token_hash, std::int64_t now) {
  return Statement(connection_,
                   "UPDATE sessions SET revoked_at = ?2 WHERE token_hash = ?1 AND revoked_at IS "
                   "NULL")
             .bind_all(token_hash, now)
             .run() != 0;
}

// The limit sits in a subquery because PostgreSQL's DELETE has no LIMIT clause. It bounds the work
// of one call; a result equal to the limit means more rows may remain.
int AccountStore::delete_expired_sessions(std::int64_t now, int limit) {
  return Statement(connection_,
                   "DELETE FROM sessions WHERE token_hash IN (SELECT token_hash FROM sessions "
                   "WHERE expires_at <= ?1 LIMIT ?2)")
      .bind_all(now, limit)
      .run();
}

void AccountStore::add_challenge(const EmailChallenge& challenge) {
  Statement(connection_,
            "INSERT INTO email_challenges (id, email, code_hash, created_at, expires_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind_all(challenge.id, challenge.email, challenge.code_hash, challenge.created_at,
                challenge.expires_at)
      .run();
}

// Spends an attempt before the code is compared, and returns the stored hash for that comparison.
// Parallel guesses therefore each count, and a correct code costs one too. With a maximum of 5,
// attempts 0 to 4 pass and the sixth call gets nothing.
std::optional<std::string> AccountStore::count_code_attempt(const std::string& challenge_id,
                                                            const std::string& email,
                                                            std::int64_t now, int max_attempts) {
  Statement attempt(connection_,
                    "UPDATE email_challenges SET attempts = attempts + 1 WHERE id = ?1 AND "
                    "email = ?2 AND verified_at IS NULL AND expires_at > ?3 AND attempts < ?4 "
                    "RETURNING code_hash");
  attempt.bind_all(challenge_id, email, now, max_attempts);
  if (!attempt.step()) return std::nullopt;
  return attempt.text(0);
}

// Meant for use after count_code_attempt returned nothing, as it never looks at the attempts
// itself: it rules out the other causes, and spent attempts are what is left. An unknown id,
// another email and a challenge already verified all give the same answer.
CodeRefusal AccountStore::why_code_refused(const std::string& challenge_id,
                                           const std::string& email, std::int64_t now) {
  Statement query(connection_,
                  "SELECT email, verified_at, expires_at FROM email_challenges WHERE id = ?1");
  query.bind(1, challenge_id);
  if (!query.step() || query.view(0) != email || !query.is_null(1)) return CodeRefusal::invalid;
  if (now >= query.integer(2)) return CodeRefusal::expired;
  return CodeRefusal::attempts_spent;
}

// Only the first call for a challenge succeeds, so a later one cannot replace the verification
// hash. The verification gets an expiry of its own, separate from the code's.
bool AccountStore::mark_verified(const std::string& challenge_id, std::int64_t now,
                                 const std::string& verification_hash,
                                 std::int64_t verification_expires_at) {
  return Statement(connection_,
                   "UPDATE email_challenges SET verified_at = ?2, verification_hash = ?3, "
                   "verification_expires_at = ?4 WHERE id = ?1 AND verified_at IS NULL")
             .bind_all(challenge_id, now, verification_hash, verification_expires_at)
             .run() != 0;
}

// Only looks and reserves nothing, so a true result can be outdated by the time of registering;
// claim_verification makes the binding decision.
bool AccountStore::has_usable_verification(const std::string& verification_hash,
                                           const std::string& email, std::int64_t now) {
  Statement usable(connection_,
                   "SELECT 1 FROM email_challenges WHERE verification_hash = ?1 AND email = ?2 "
                   "AND used_at IS NULL AND verification_expires_at > ?3");
  usable.bind_all(verification_hash, email, now);
  return usable.step();
}

// Tests and sets used_at in one statement, so a verification can be claimed once; a second caller
// finds no matching row and gets false.
bool AccountStore::claim_verification(const std::string& verification_hash,
                                      const std::string& email, std::int64_t now) {
  Statement claim(connection_,
                  "UPDATE email_challenges SET used_at = ?3 WHERE verification_hash = ?1 "
                  "AND email = ?2 AND used_at IS NULL AND verification_expires_at > ?3 "
                  "RETURNING id");
  claim.bind_all(verification_hash, email, now);
  return claim.step();
}

// The coalesce counts a challenge that was never verified as 0, leaving the code's expiry to
// decide. With a code expired at 900 and a verification valid until 1500, the row survives a sweep
// at 1000 and goes at 1500.
int AccountStore::delete_expired_challenges(std::int64_t now, int limit) {
  // A verified address stays usable for registering until its verification expires.
  return Statement(connection_,
                   "DELETE FROM email_challenges WHERE id IN (SELECT id FROM email_challenges "
                   "WHERE expires_at <= ?1 AND coalesce(verification_expires_at, 0) <= ?1 "
                   "LIMIT ?2)")
      .bind_all(now, limit)
      .run();
}

}  // namespace kivd

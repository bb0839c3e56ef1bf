// Email one-time codes and account creation.
#include "handlers/accounts.h"
#include "handlers/routes.h"
#include "stores/account_store.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

#include <algorithm>

namespace kivd {

namespace {

// A verified email may be used to create an account for this long.
constexpr std::int64_t verification_ttl_ms = 30 * 60 * 1000;

bool is_ascii_lower_or_underscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One "@", no white space, and a "." after the "@" with text on both sides.
bool valid_email(const std::string& email) {
  if (email.size() > 254 || email.find_first_of(" \t\r\n\f\v") != std::string::npos) return false;
  const auto at = email.find('@');
  if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos)
    return false;
  const auto dot = email.find('.', at + 2);
  return dot != std::string::npos && dot + 1 < email.size();
}

// 4 to 32 characters: a lower-case letter or "_" first, then letters, digits or "_".
bool valid_username(const std::string& username) {
  if (username.size() < 4 || username.size() > 32 || !is_ascii_lower_or_underscore(username[0]))
    return false;
  return std::all_of(username.begin(), username.end(),
                     [](char c) { return is_ascii_lower_or_underscore(c) || is_ascii_digit(c); });
}

// A language tag such as "en", "de-CH" or "zh_Hant": letters first, then letters, digits, "-", "_".
bool valid_language(const std::string& language) {
  if (language.size() < 2 || language.size() > 35 || !is_ascii_alpha(language[0])) return false;
  return std::all_of(language.begin(), language.end(), [](char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_';
  });
}

std::string normalize_email(const std::string& typed) { return text::lower(text::trim(typed)); }

// Codes are stored hashed with their challenge id, never in the clear.
std::string code_hash(const std::string& challenge_id, const std::string& code) {
  return sha256_hex(challenge_id + ":" + code);
}

void request_code(const RegistrationContext& context, const Request& request, Response& response) {
  const RequestBody body(request);
  const std::string email = normalize_email(body.text("email"));
  if (!valid_email(email)) throw bad_request("invalid_email");
  auto connection = context.db.acquire();
  // Per client address first, so that one client spends nobody else's allowance; then per
  // address written to, then the whole server's hourly budget, which bounds the mail sent
  // however many clients ask.
  count_or_refuse(context.otp_requests_by_client, *connection, "otp-from:" + request.client_address,
                  response, "Too many codes requested from here; try again later.");
  count_or_refuse(context.otp_requests, *connection, "otp:" + email, response,
                  "Too many codes requested for this address.");
  count_or_refuse(context.otp_requests_everywhere, *connection, "otp-everywhere", response,
                  "Too many codes requested; try again later.");

  const std::string challenge_id = random_id("ch");
  const std::string code = random_code();
  const std::int64_t now = now_ms();
  const std::int64_t expires = now + std::int64_t{context.options.otp_ttl_seconds} * 1000;
  in_transaction(*connection, [&] {
    AccountStore(*connection)
        .add_challenge({challenge_id, email, code_hash(challenge_id, code), now, expires});
  });
  context.outbox.send_code(email, code, challenge_id, iso8601(now));
  send_json(response, Json{{"challenge_id", challenge_id}, {"expires_at", iso8601(expires)}});
}

void verify_code(const RegistrationContext& context, const Request& request, Response& response) {
  const RequestBody body(request);
  const std::string challenge_id = body.text("challenge_id");
  const std::string email = normalize_email(body.text("email"));
  const std::string code = body.text("code");

  auto connection = context.db.acquire();
  AccountStore challenges(*connection);
  const std::int64_t now = now_ms();
  const std::string verification_token = random_token();
  enum class Outcome { verified, wrong_code };
  const Outcome outcome = in_transaction(*connection, [&] {
    const std::optional<std::string> stored_hash =
        challenges.count_code_attempt(challenge_id, email, now, context.options.otp_max_attempts);
    if (!stored_hash) {  // refused: say why
      switch (challenges.why_code_refused(challenge_id, email, now)) {
        case CodeRefusal::invalid:
          throw bad_request("otp_invalid");
        case CodeRefusal::expired:
          throw bad_request("otp_expired");
        case CodeRefusal::attempts_spent:
          break;
      }
      throw ApiError(429, "too_many_attempts", "Request a new code.");
    }
    if (!constant_time_equal(code_hash(challenge_id, code), *stored_hash))
      return Outcome::wrong_code;  // the attempt stays counted
    if (!challenges.mark_verified(challenge_id, now, sha256_hex(verification_token),
                                  now + verification_ttl_ms))
      throw bad_request("otp_invalid");
    return Outcome::verified;
  });
  if (outcome == Outcome::wrong_code) throw bad_request("otp_invalid");
  send_json(response, Json{{"verified", true}, {"verification_token", verification_token}});
}

void register_account(const RegistrationContext& context, const Request& request,
                      Response& response) {
  const RequestBody body(request);
  const std::string username = body.text("username");
  const std::string email = normalize_email(body.text("email"));
  const std::string password = body.text("password");
  const std::string display_name = body.text("display_name");
  const std::string language = body.text("preferred_language");
  const std::string verification_token = body.text("verification_token");

  if (!valid_username(username)) throw bad_request("invalid_username");
  if (!valid_email(email)) throw bad_request("invalid_email");
  if (password.size() < 12 || password.size() > 128) throw bad_request("invalid_password");
  const std::string trimmed_name = text::trim(display_name);
  if (trimmed_name.empty() || text::scalar_count(trimmed_name) > 64)
    throw bad_request("invalid_display_name");
  if (!valid_language(language)) throw bad_request("invalid_language");

  auto connection = context.db.acquire();
  AccountStore accounts(*connection);
  const std::int64_t now = now_ms();
  const std::string verification_hash = sha256_hex(verification_token);
  // Nothing costly for a client that has not verified the address: hashing is slow on purpose.
  // The claim below decides; this only turns the others away before the hash.
  if (!accounts.has_usable_verification(verification_hash, email, now))
    throw bad_request("verification_invalid", "Verify your email first.");
  // Hashed before the write lock is taken.
  const std::string password_hash = [&] {
    const auto pass = admit_hashing(context.hashing, request, response);
    return hash_password(password, context.options.hash_cost);
  }();

  // Stored as validated: trimmed.
  const Account account{random_id("u"), username, username, email, trimmed_name, language};
  const Json session = in_transaction(*connection, [&] {
    // Claimed by the statement that checks it: one verification makes one account.
    if (!accounts.claim_verification(verification_hash, email, now))
      throw bad_request("verification_invalid", "Verify your email first.");
    // The unique constraints decide who gets a name or an address, also between servers; the
    // one that comes second learns which was taken (and its claim is rolled back).
    if (!accounts.add(account, password_hash, now))
      throw ApiError(409, accounts.which_taken(username, email) == Taken::username
                              ? "username_taken"
                              : "email_taken");
    return issue_session(context, *connection, account);
  });
  send_json(response, session, 201);
}

}  // namespace

void add_registration_routes(Router& router, const RegistrationContext& context) {
  router.get("/v1/auth/capabilities", guarded([](const auto&, auto& response) {
               send_json(response,
                         Json{{"email_verification", {{"required", true}, {"configured", true}}}});
             }));
  router.post("/v1/auth/otp/email/request", guarded([context](const auto& request, auto& response) {
                request_code(context, request, response);
              }));
  router.post("/v1/auth/otp/email/verify", guarded([context](const auto& request, auto& response) {
                verify_code(context, request, response);
              }));
  router.post("/v1/auth/register", guarded([context](const auto& request, auto& response) {
                register_account(context, request, response);
              }));
}

}  // namespace kivd

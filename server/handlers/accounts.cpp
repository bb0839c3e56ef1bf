/*
 * Issues login sessions and turns the bearer token of later requests back into an account, beside
 * two helpers that refuse work with 503 or 429. A token is hashed the same way when issued and
 * when presented, so the hash is the key in both the session cache and the database. Refusals are
 * thrown as ApiError, with Retry-After set on the response before the throw.
 */
#include "handlers/accounts.h"

#include "stores/account_store.h"
#include "support/clock.h"
#include "support/crypto.h"

#include <cctype>

namespace kivd {

Json account_json(const Account& account) {
  return Json{{"id", account.id},
              {"username", account.username},
              {"email", account.email},
              {"kiv_id", account.kiv_id},
              {"display_name", account.display_name},
              {"preferred_language", account.preferred_language}};
}

Json issue_session(const HandlerBasics& context, Connection& connection, const Account& account) {
  const std::string token = random_token();
  const std::int64_t now = now_ms();
  // The 64-bit factor comes first so the whole product is 64-bit: 30 days is 2,592,000,000 ms, too
  // much for a 32-bit int.
  const std::int64_t expires = now + std::int64_t{context.options.session_ttl_days} * 86400 * 1000;
  AccountStore(connection).add_session(sha256_hex(token), account.id, now, expires);
  return Json{
      {"token", token}, {"account", account_json(account)}, {"expires_at", iso8601(expires)}};
}

AdmissionGate::Pass admit_hashing(AdmissionGate& hashing, const Request& request,
                                  Response& response) {
  auto pass = hashing.enter(request.client_address);
  if (!pass) {
    response.set_header("Retry-After", "1");
    throw ApiError(503, "busy", "The server is busy; try again in a moment.");
  }
  return std::move(*pass);
}

void count_or_refuse(RateLimiter& limiter, Connection& connection, const std::string& key,
                     Response& response, const char* message) {
  // Zero means the request may go on; any other value is the wait sent to the client.
  if (const long long retry_after = limiter.try_record(connection, key)) {
    response.set_header("Retry-After", std::to_string(retry_after));
    throw ApiError(429, "rate_limited", message);
  }
}

std::string bearer_token_hash(const Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view scheme = "bearer ";
  // A bare "Bearer " (7 characters) stops here too, so an empty token is never hashed.
  if (header.size() <= scheme.size()) return {};
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return {};
  return sha256_hex(std::string_view(header).substr(scheme.size()));
}

Authenticated authenticate_session(const HandlerBasics& context, const Request& request) {
  std::string token_hash = bearer_token_hash(request);
  if (token_hash.empty()) throw ApiError(401, "unauthorized");
  const std::int64_t now = now_ms();
  if (auto cached = context.sessions.find(token_hash, now)) return std::move(*cached);
  // Read before the database lookup: read after it, the count could already include a logout that
  // the fetched session predates.
  const std::uint64_t revocations = context.sessions.revocations();
  auto connection = context.db.acquire();
  auto session = AccountStore(*connection).live_session(token_hash, now);
  if (!session) throw ApiError(401, "unauthorized");
  context.sessions.put(*session, revocations, now);
  return std::move(*session);
}

Account authenticate(const HandlerBasics& context, const Request& request) {
  return authenticate_session(context, request).account;
}

}  // namespace kivd

#include "handlers/accounts.h"

#include "support/clock.h"
#include "support/crypto.h"

#include <cctype>

namespace kivd {

namespace {

Account read_account(const Statement& row) {
  return Account{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)};
}

}  // namespace

Json account_json(const Account& account) {
  return Json{{"id", account.id},
              {"username", account.username},
              {"email", account.email},
              {"kiv_id", account.kiv_id},
              {"display_name", account.display_name},
              {"preferred_language", account.preferred_language}};
}

std::optional<Account> find_account_by_id(Connection& connection, const std::string& id) {
  Statement query(connection,
                  "SELECT id, username, kiv_id, email, display_name, preferred_language "
                  "FROM users WHERE id = ?1");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

std::optional<Account> find_account_by_kiv_id(Connection& connection, const std::string& kiv_id) {
  Statement query(connection,
                  "SELECT id, username, kiv_id, email, display_name, preferred_language "
                  "FROM users WHERE kiv_id = ?1");
  query.bind(1, kiv_id);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

Json issue_session(Context& context, Connection& connection, const Account& account) {
  const std::string token = random_token();
  const std::int64_t now = now_ms();
  const std::int64_t expires = now + std::int64_t{context.options.session_ttl_days} * 86400 * 1000;
  Statement insert(connection,
                   "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) "
                   "VALUES (?1, ?2, ?3, ?4)");
  insert.bind_all(sha256_hex(token), account.id, now, expires).run();
  return Json{
      {"token", token}, {"account", account_json(account)}, {"expires_at", iso8601(expires)}};
}

AdmissionGate::Pass admit_hashing(Context& context, const Request& request, Response& response) {
  auto pass = context.hashing.enter(request.client_address);
  if (!pass) {
    response.set_header("Retry-After", "1");
    throw ApiError(503, "busy", "The server is busy; try again in a moment.");
  }
  return std::move(*pass);
}

void count_or_refuse(RateLimiter& limiter, Connection& connection, const std::string& key,
                     Response& response, const char* message) {
  if (const long long retry_after = limiter.try_record(connection, key)) {
    response.set_header("Retry-After", std::to_string(retry_after));
    throw ApiError(429, "rate_limited", message);
  }
}

std::string bearer_token_hash(const Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view scheme = "bearer ";
  if (header.size() <= scheme.size()) return {};
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return {};
  return sha256_hex(std::string_view(header).substr(scheme.size()));
}

Authenticated authenticate_session(Context& context, const Request& request) {
  std::string token_hash = bearer_token_hash(request);
  if (token_hash.empty()) throw ApiError(401, "unauthorized");
  const std::int64_t now = now_ms();
  if (auto cached = context.sessions.find(token_hash, now)) return std::move(*cached);
  const std::uint64_t revocations = context.sessions.revocations();
  auto connection = context.db.acquire();
  Statement query(
      *connection,
      "SELECT u.id, u.username, u.kiv_id, u.email, u.display_name, "
      "u.preferred_language, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ?1 AND s.revoked_at IS NULL AND s.expires_at > ?2");
  query.bind_all(token_hash, now);
  if (!query.step()) throw ApiError(401, "unauthorized");
  Authenticated session{read_account(query), std::move(token_hash), query.integer(6)};
  context.sessions.put(session, revocations, now);
  return session;
}

Account authenticate(Context& context, const Request& request) {
  return authenticate_session(context, request).account;
}

}  // namespace kivd

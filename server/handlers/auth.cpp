// Sign-in, the current account and sign-out.
#include "handlers/accounts.h"
#include "handlers/routes.h"
#include "stores/account_store.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

namespace kivd {

namespace {

// Verified against when the identifier is unknown, so both refusals take the same time.
const std::string& decoy_hash(const Options& options) {
  static const std::string hash = hash_password("decoy password, never matches", options.hash_cost);
  return hash;
}

std::string normalize_identifier(const std::string& typed) {
  std::string identifier = text::lower(text::trim(typed));
  if (!identifier.empty() && identifier.front() == '@') identifier.erase(0, 1);
  return identifier;
}

void sign_in(const AuthContext& context, const Request& request, Response& response) {
  const RequestBody body(request);
  const std::string identifier = normalize_identifier(body.text("identifier"));
  const std::string password = body.text("password");

  auto connection = context.db.acquire();
  // Attempts are counted before the password is checked, so attempts sent at the same time get
  // no more tries between them than attempts sent one by one. Per client address, whatever was
  // typed: one client cannot try identifier after identifier.
  const std::string address_key = "sign-in-from:" + request.client_address;
  count_or_refuse(context.signin_failures_by_address, *connection, address_key, response,
                  "Too many failed sign-ins; try again later.");

  const std::optional<SignInRecord> found = AccountStore(*connection).for_sign_in(identifier);
  // And per account, whichever of its identifiers was typed; a success clears it.
  const std::string account_key =
      "sign-in:" + (found ? "account:" + found->account.id : identifier);
  count_or_refuse(context.signin_failures, *connection, account_key, response,
                  "Too many failed sign-ins; try again later.");

  bool password_ok = false;
  try {
    const auto pass = admit_hashing(context.hashing, request, response);
    // Verified against a decoy when the identifier is unknown, so both refusals take the same
    // time.
    password_ok = found ? verify_password(password, found->password_hash)
                        : (verify_password(password, decoy_hash(context.options)), false);
  } catch (const ApiError&) {
    // Not let in to try: nothing was tried.
    context.signin_failures.release(*connection, account_key);
    context.signin_failures_by_address.release(*connection, address_key);
    throw;
  }
  if (!password_ok) throw ApiError(401, "invalid_credentials");  // stays counted
  context.signin_failures.reset(*connection, account_key);
  context.signin_failures_by_address.release(*connection, address_key);
  const Json session = in_transaction(
      *connection, [&] { return issue_session(context, *connection, found->account); });
  send_json(response, session);
}

void logout(const AuthContext& context, const Request& request, Response& response) {
  authenticate(context, request);
  auto connection = context.db.acquire();
  const std::string token_hash = bearer_token_hash(request);
  in_transaction(*connection, [&] {
    AccountStore(*connection).revoke_session(token_hash, now_ms());
    if (context.relay) EventRelay::announce_logout(*connection, token_hash);
  });
  context.sessions.revoke(token_hash);
  context.events.revoke(token_hash);
  send_json(response, Json::object());
}

}  // namespace

void add_auth_routes(Router& router, const AuthContext& context) {
  router.get("/v1/auth/me", guarded([context](const auto& request, auto& response) {
               send_json(response, account_json(authenticate(context, request)));
             }));
  router.post("/v1/auth/sign-in", guarded([context](const auto& request, auto& response) {
                sign_in(context, request, response);
              }));
  router.post("/v1/auth/logout", guarded([context](const auto& request, auto& response) {
                logout(context, request, response);
              }));
}

}  // namespace kivd

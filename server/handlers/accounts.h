#pragma once
#include "handlers/handler_context.h"
#include "engine/http.h"
#include "live/sessions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivd {

Json account_json(const Account& account);


// Creates a session and returns {token, account, expires_at}. Only the token's hash is stored.
Json issue_session(const HandlerBasics& context, Connection& connection, const Account& account);

// A slot for hashing a password for the request's client; 503 "busy" with Retry-After when it
// holds one already or none comes free in time.
AdmissionGate::Pass admit_hashing(AdmissionGate& hashing, const Request& request,
                                  Response& response);

// Counts one more event of `key` on `limiter`; 429 "rate_limited" with Retry-After and
// `message` when the limit is reached.
void count_or_refuse(RateLimiter& limiter, Connection& connection, const std::string& key,
                     Response& response, const char* message);

// The account of the request's bearer token; 401 when it is missing, unknown, expired or revoked.
Account authenticate(const HandlerBasics& context, const Request& request);

// As authenticate(), with the session's token hash and expiry (for long-lived streams).
Authenticated authenticate_session(const HandlerBasics& context, const Request& request);
// The hash of the request's bearer token ("" when there is none).
std::string bearer_token_hash(const Request& request);

}  // namespace kivd

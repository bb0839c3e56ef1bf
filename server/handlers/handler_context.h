#pragma once
// What each group of handlers is given: references to the parts of the server it uses, and no
// more. The server's Context owns those parts; make_router hands each group its share.
#include "live/event_relay.h"
#include "live/events.h"
#include "live/sessions.h"
#include "options.h"
#include "stores/db.h"
#include "stores/rate_limiter.h"
#include "support/admission_gate.h"
#include "support/outbox.h"

namespace kivd {

// What every handler uses: the settings, the database, and the session cache that authenticates
// a request.
struct HandlerBasics {
  const Options& options;
  Database& db;
  SessionCache& sessions;
};

// Where a committed change's events go: this server's hub, or, on PostgreSQL, every server's
// through the relay.
struct EventOutlet {
  EventHub& events;
  EventRelay* relay;  // PostgreSQL only
};

struct AuthContext : HandlerBasics, EventOutlet {
  RateLimiter& signin_failures;             // per account, or per identifier nobody has
  RateLimiter& signin_failures_by_address;  // per client address, whatever was typed
  AdmissionGate& hashing;
};

struct RegistrationContext : HandlerBasics {
  RateLimiter& otp_requests;             // per email address
  RateLimiter& otp_requests_by_client;   // per client address
  RateLimiter& otp_requests_everywhere;  // the whole server's
  Outbox& outbox;
  AdmissionGate& hashing;
};

struct ChatContext : HandlerBasics, EventOutlet {
  RateLimiter& group_creations;  // per account
};

struct SocialContext : HandlerBasics, EventOutlet {
  RateLimiter& comments;  // per account
};

struct EventStreamContext : HandlerBasics, EventOutlet {};

}  // namespace kivd

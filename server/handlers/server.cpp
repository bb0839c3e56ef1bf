#include "handlers/server.h"

#include "handlers/routes.h"

namespace kivd {

Router make_router(Context& context) {
  Router router;
  // A reply with no database work: readiness probes and the load baseline. It is answered at
  // once, never behind the handlers: a proxy that waited for it would take a busy instance for
  // a dead one.
  router.get(
      "/v1/health",
      [](const Request&, Response& response) {
        send_json(response, Json{{"status", "ok"}});
      },
      Runs::at_once);
  const HandlerBasics basics{context.options, context.db, context.sessions};
  const EventOutlet outlet{context.events, context.relay.get()};
  add_auth_routes(router, AuthContext{basics, outlet, context.signin_failures,
                                      context.signin_failures_by_address, context.hashing});
  add_registration_routes(
      router,
      RegistrationContext{basics, context.otp_requests, context.otp_requests_by_client,
                          context.otp_requests_everywhere, context.outbox, context.hashing});
  add_chat_routes(router, ChatContext{basics, outlet, context.group_creations});
  add_social_routes(router, SocialContext{basics, outlet, context.comments});
  add_event_routes(router, EventStreamContext{basics, outlet});
  return router;
}

}  // namespace kivd

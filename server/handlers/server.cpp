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
  add_auth_routes(router, context);
  add_registration_routes(router, context);
  add_chat_routes(router, context);
  add_social_routes(router, context);
  add_event_routes(router, context);
  return router;
}

}  // namespace kivd

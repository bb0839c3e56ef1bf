#include "server.h"

#include "routes.h"

namespace kivd {

Router make_router(Context& context) {
  Router router;
  // A reply with no database work: readiness probes and the load baseline.
  router.get("/v1/health", [](const Request&, Response& response) {
    send_json(response, Json{{"status", "ok"}});
  });
  add_auth_routes(router, context);
  add_registration_routes(router, context);
  add_chat_routes(router, context);
  add_social_routes(router, context);
  add_event_routes(router, context);
  return router;
}

}  // namespace kivd

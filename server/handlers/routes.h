#pragma once
#include "context.h"

#include "engine/http.h"

namespace kivd {

void add_auth_routes(Router& router, Context& context);
void add_registration_routes(Router& router, Context& context);
void add_chat_routes(Router& router, Context& context);
void add_social_routes(Router& router, Context& context);
void add_event_routes(Router& router, Context& context);

}  // namespace kivd

/*
 * Declares the functions that register the API's handlers, one per area, each given the server to
 * extend and the context.
 */
#pragma once
#include "context.h"

#include <httplib.h>

namespace kivd {

void add_auth_routes(httplib::Server& server, Context& context);
void add_registration_routes(httplib::Server& server, Context& context);
void add_chat_routes(httplib::Server& server, Context& context);
void add_social_routes(httplib::Server& server, Context& context);
void add_event_routes(httplib::Server& server, Context& context);

}  // namespace kivd

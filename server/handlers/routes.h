/*
 * Each function here puts one area's endpoints on the given Router, using that area's context;
 * make_router calls all five in turn.
 */
#pragma once
#include "handlers/handler_context.h"

#include "engine/http.h"

namespace kivd {

void add_auth_routes(Router& router, const AuthContext& context);
void add_registration_routes(Router& router, const RegistrationContext& context);
void add_chat_routes(Router& router, const ChatContext& context);
void add_social_routes(Router& router, const SocialContext& context);
void add_event_routes(Router& router, const EventStreamContext& context);

}  // namespace kivd

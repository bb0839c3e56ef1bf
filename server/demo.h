#pragma once
#include "context.h"

namespace kivd {

// Seeds demo users, contacts, follows, conversations and posts. Does nothing when the demo
// user already exists, so restarting with --demo keeps what is there.
void seed_demo(Context& context, const std::string& password);

}  // namespace kivd

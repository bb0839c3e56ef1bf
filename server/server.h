#pragma once
#include "context.h"

#include <httplib.h>

#include <memory>

namespace kivd {

// The HTTPS server with every route, limits and error replies in place; not yet listening.
std::unique_ptr<httplib::SSLServer> make_server(Context& context);

}  // namespace kivd

#pragma once
#include "context.h"
#include "http.h"

namespace kivd {

// Every route of the API.
Router make_router(Context& context);

}  // namespace kivd

#pragma once
#include "context.h"
#include "engine/http.h"

namespace kivd {

// Every route of the API.
Router make_router(Context& context);

}  // namespace kivd

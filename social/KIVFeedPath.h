#pragma once
// The path of a feed request. Query names and values are escaped outside the unreserved set:
// "+", "&", "=" and "#" inside a search reach the server as themselves, and a space is %20.

#include "social/KIVSurface.h"

#include <QString>

QString kivFeedPath(KIVSurface surface, const QString& mode, const QString& query);

#pragma once
// A small signed-in world on the test server: an account, three conversations with messages,
// posts on both feeds with replies, and what registration needs. Screens shown against it look
// like a day of real use.

#include "KIVTestServer.h"

#include <QString>

namespace kivdemo {
inline const QString token = QStringLiteral("demo-token");
inline const QString displayName = QStringLiteral("Demo User");
} // namespace kivdemo

void kivScriptDemoWorld(KIVTestServer& server);

#pragma once
// A small signed-in world on the test server: an account, three conversations with messages,
// posts on both feeds with replies, and what registration needs. Screens shown against it look
// like a day of real use.

#include "KIVTestServer.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace kivdemo {
inline const QString token = QStringLiteral("demo-token");
inline const QString displayName = QStringLiteral("Demo User");

// Wire records as the server sends them, from another member (u2).
nlohmann::ordered_json message(const std::string& id, const std::string& body, const std::string& createdAt);
nlohmann::ordered_json post(const std::string& id, const std::string& surface, const std::string& body,
                            const std::string& audience, int likes, int replies, bool liked = false, bool saved = false,
                            const std::string& createdAt = "2026-12-15T08:30:00Z");
} // namespace kivdemo

void kivScriptDemoWorld(KIVTestServer& server);

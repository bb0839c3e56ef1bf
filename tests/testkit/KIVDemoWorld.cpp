/*
 * Scripts a KIVTestServer with fixed JSON replies, each registered under a method and a path. The
 * records come from kivdemo::message() and kivdemo::post() or are written inline, and ok() turns
 * each into a status and a body. Nothing here makes a POST change what a later GET returns: a sent
 * message gets its answer, but the list of messages stays as registered. Ids link the replies, so
 * c1 or p1 must be the same in the lists and in the paths that contain it.
 */
#include "KIVDemoWorld.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// ordered_json writes keys in the order given, so the text of a body is predictable. The replies
// for a new message, comment or post pass 201.
KIVScriptedReply ok(const Json& json, int status = 200)
{
    return {status, QByteArray::fromStdString(json.dump())};
}

} // namespace

Json kivdemo::message(const std::string& id, const std::string& body, const std::string& createdAt)
{
    // nlohmann/json turns a braced list into an object when each element is a pair that begins
    // with a string, and into an array otherwise.
    return {{"id", id}, {"sender_user_id", "u2"}, {"kind", "text"}, {"body", body}, {"created_at", createdAt}};
}

Json kivdemo::post(const std::string& id, const std::string& surface, const std::string& body,
                   const std::string& audience, int likes, int replies, bool liked, bool saved,
                   const std::string& createdAt)
{
    return {{"id", id},
            {"surface", surface},
            {"author_user_id", "u2"},
            {"body", body},
            {"audience", audience},
            {"created_at", createdAt},
            {"like_count", likes},
            {"comment_count", replies},
            {"liked", liked},
            {"saved", saved}};
}

void kivScriptDemoWorld(KIVTestServer& server)
{
    using kivdemo::message;
    using kivdemo::post;
    server.on("GET", "/v1/auth/me",
              ok({{"id", "u1"},
                  {"username", "demo"},
                  {"email", "demo@kiv.example"},
                  {"kiv_id", "KIV-7F3K-2Q9D"},
                  {"display_name", "Demo User"},
                  {"preferred_language", "en"}}));
    server.on("POST", "/v1/auth/logout", ok(Json::object()));
    // Json::array() fixes the type of the list, which bare braces would leave to be chosen from
    // the content.
    server.on("GET", "/v1/communication/conversations",
              ok({{"conversations",
                   Json::array({{{"id", "c1"}, {"kind", "direct"}, {"title", "Anna B"}},
                                {{"id", "c2"}, {"kind", "group"}, {"title", "Weekend hikers"}},
                                {{"id", "c3"}, {"kind", "direct"}, {"title", "Marco"}}})}}));
    // Messages run from newest to oldest, here from 18:04 down to 18:00.
    server.on("GET", "/v1/communication/conversations/c1/messages",
              ok({{"messages",
                   Json::array({message("m3", "See you at the station at nine.", "2026-12-15T18:04:00Z"),
                                message("m2", "Perfect, I'll bring the tickets.", "2026-12-15T18:02:00Z"),
                                message("m1", "Are we still on for Saturday?", "2026-12-15T18:00:00Z")})},
                  {"next_before_id", ""}}));
    server.on("GET", "/v1/communication/conversations/c2/messages",
              ok({{"messages",
                   Json::array({message("m4", "Route for Sunday is in the shared map.", "2026-12-14T09:00:00Z")})},
                  {"next_before_id", ""}}));
    // An explicit empty array is written as [], where a default-constructed Json would be written
    // as null.
    server.on("GET", "/v1/communication/conversations/c3/messages",
              ok({{"messages", Json::array()}, {"next_before_id", ""}}));
    server.on("POST", "/v1/communication/conversations/c1/messages",
              ok(message("m5", "On my way!", "2026-12-15T18:10:00Z"), 201));
    server.on("GET", "/v1/social/capabilities",
              ok({{"surfaces", {{"kivlive", {{"text_posts", true}}}, {"kivplus", {{"text_posts", true}}}}}}));
    // Three modes on two feeds make six replies. The mode changes only the path: live gives p1 and
    // p2, and plus gives p3, in all three modes.
    for (const char* mode : {"latest", "following", "saved"}) {
        server.on("GET", QStringLiteral("/v1/social/live/feed?mode=%1&q=").arg(QLatin1String(mode)),
                  ok({{"surface", "kivlive"},
                      {"posts",
                       Json::array({post("p1", "kivlive", "Morning run along the river. Who else is out today?",
                                         "public", 4, 1, false, false),
                                    post("p2", "kivlive", "Saved this recipe for the weekend.", "close_friends", 12, 0,
                                         true, true)})}}));
        server.on("GET", QStringLiteral("/v1/social/plus/feed?mode=%1&q=").arg(QLatin1String(mode)),
                  ok({{"surface", "kivplus"},
                      {"posts",
                       Json::array({post("p3", "kivplus", "Short thought: small apps, big days.", "public", 2, 0, false,
                                         false)})}}));
    }
    // One comment, to match the comment_count of 1 that p1 carries in the live feed; change both
    // together.
    server.on("GET", "/v1/social/posts/p1/comments",
              ok({{"comments", Json::array({{{"id", "r1"}, {"user_id", "u3"}, {"body", "Me! Lovely weather."}}})}}));
    server.on("POST", "/v1/social/posts/p1/comments",
              ok({{"id", "r2"}, {"user_id", "u1"}, {"body", "See you there"}}, 201));
    server.on("POST", "/v1/social/live/posts", ok(Json::object(), 201));
    server.on("POST", "/v1/social/posts/p1/like", ok(Json::object()));
    server.on("GET", "/v1/auth/capabilities", ok({{"email_verification", {{"required", true}, {"configured", true}}}}));
    // The expiry lies far ahead, so that the challenge does not run out by the clock during a
    // test.
    server.on("POST", "/v1/auth/otp/email/request",
              ok({{"challenge_id", "ch1"}, {"expires_at", "2099-01-01T00:00:00Z"}}));
}

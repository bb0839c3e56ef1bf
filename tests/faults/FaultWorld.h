#pragma once
// One client and its three screens on a server that answers every endpoint well. A fault is
// put over one target; the server can be stopped, replaced by an impostor with a certificate
// nobody trusts, and brought back on the same port.

#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatViewModel.h"
#include "registration/KIVRegistrationViewModel.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <memory>
#include <optional>

namespace faultworld {

inline const QString mePath = QStringLiteral("/v1/auth/me");
inline const QString signInPath = QStringLiteral("/v1/auth/sign-in");
inline const QString logoutPath = QStringLiteral("/v1/auth/logout");
inline const QString conversationsPath = QStringLiteral("/v1/communication/conversations");
inline const QString contactsPath = QStringLiteral("/v1/communication/contacts");
inline const QString lookupPath = QStringLiteral("/v1/identity/users/anna_b");
inline const QString authCapabilitiesPath = QStringLiteral("/v1/auth/capabilities");
inline const QString codeRequestPath = QStringLiteral("/v1/auth/otp/email/request");
inline const QString verifyPath = QStringLiteral("/v1/auth/otp/email/verify");
inline const QString registerPath = QStringLiteral("/v1/auth/register");
inline const QString socialCapabilitiesPath = QStringLiteral("/v1/social/capabilities");
inline const QString feedPath = QStringLiteral("/v1/social/live/feed?mode=latest&q=");
inline const QString publishPath = QStringLiteral("/v1/social/live/posts");
inline const QString likePath = QStringLiteral("/v1/social/posts/p1/like");
inline const QString commentsPath = QStringLiteral("/v1/social/posts/p1/comments");

inline QString messagesPath(const QString& conversationID)
{
    return conversationsPath + QLatin1Char('/') + conversationID + QStringLiteral("/messages");
}

inline const QByteArray account =
    R"({"id":"u1","username":"anna_b","email":"anna@kiv.local","kiv_id":"anna_b","display_name":"Anna","preferred_language":"en"})";
inline const QByteArray signInSession = R"({"token":"new-token","expires_at":"2030-01-01T00:00:00Z","account":)" +
    account + "}";
inline const QByteArray registeredSession = R"({"token":"fresh-token","expires_at":"2030-01-01T00:00:00Z","account":)" +
    account + "}";
inline const QByteArray conversationList =
    R"({"conversations":[{"id":"c1","kind":"direct","title":"Chat c1"},{"id":"c2","kind":"direct","title":"Chat c2"}]})";
inline const QByteArray newConversation = R"({"id":"c9","kind":"direct","title":"Anna"})";
inline const QByteArray publicUser = R"({"id":"u7","username":"anna_b"})";
inline const QByteArray sentMessage =
    R"({"id":"m9","conversation_id":"c1","sender_user_id":"u1","kind":"text","body":"hello","created_at":"2026-01-02T10:05:00Z"})";

inline QByteArray messagePage(const QByteArrayList& newestFirstIDs)
{
    QByteArrayList items;
    for (const QByteArray& id : newestFirstIDs)
        items << R"({"id":")" + id + R"(","sender_user_id":"u1","kind":"text","body":"text )" + id +
                R"(","created_at":"2026-01-02T10:00:00Z"})";
    return R"({"messages":[)" + items.join(',') + R"(],"next_before_id":""})";
}

inline const QByteArray registrationReady = R"({"email_verification":{"required":true,"configured":true}})";
inline const QByteArray challenge = R"({"challenge_id":"ch-1","expires_at":"2099-01-01T00:00:00Z"})";
inline const QByteArray verified = R"({"verified":true,"verification_token":"vt-1"})";

inline const QByteArray socialReady = R"({"surfaces":{"kivlive":{"text_posts":true},"kivplus":{"text_posts":true}}})";
inline const QByteArray liveFeed =
    R"({"surface":"kivlive","posts":[{"id":"p1","surface":"kivlive","author_user_id":"u1","body":"Hello","audience":"public",)"
    R"("created_at":"2026-03-01T09:30:00Z","like_count":4,"comment_count":1,"liked":false,"saved":false}]})";
inline const QByteArray commentList = R"({"comments":[{"id":"r1","user_id":"u2","body":"first"}]})";
inline const QByteArray newComment = R"({"id":"r2","user_id":"u1","body":"my reply"})";

// Every endpoint the screens call, answered well.
inline void scriptGoodReplies(KIVTestServer& server)
{
    server.on("GET", mePath, {200, account});
    server.on("POST", signInPath, {200, signInSession});
    server.on("POST", logoutPath, {200, "{}"});

    server.on("GET", conversationsPath, {200, conversationList});
    server.on("GET", messagesPath("c1"), {200, messagePage({"m2", "m1"})});
    server.on("GET", messagesPath("c2"), {200, messagePage({"m3"})});
    server.on("GET", messagesPath("c9"), {200, messagePage({"m90"})});
    server.on("POST", messagesPath("c1"), {201, sentMessage});
    server.on("GET", lookupPath, {200, publicUser});
    server.on("POST", contactsPath, {201, "{}"});
    server.on("POST", conversationsPath, {201, newConversation});

    server.on("GET", authCapabilitiesPath, {200, registrationReady});
    server.on("POST", codeRequestPath, {200, challenge});
    server.on("POST", verifyPath, {200, verified});
    server.on("POST", registerPath, {200, registeredSession});

    server.on("GET", socialCapabilitiesPath, {200, socialReady});
    server.on("GET", feedPath, {200, liveFeed});
    server.on("POST", publishPath, {201, R"({"id":"n1"})"});
    server.on("POST", likePath, {200, "{}"});
    server.on("GET", commentsPath, {200, commentList});
    server.on("POST", commentsPath, {201, newComment});
}

struct World {
    std::unique_ptr<KIVTestServer> server;
    std::unique_ptr<KIVTestServer> impostor;
    int port = 0;
    std::unique_ptr<KIVAPI> api;
    std::unique_ptr<KIVChatViewModel> chat;
    std::unique_ptr<KIVRegistrationViewModel> registration;
    std::unique_ptr<KIVSocialFeedViewModel> feed;
    QPointer<KIVSocialPostViewModel> card;
    bool serving = true;     // the real server listens (not stopped, not impersonated)
    bool lastResult = false; // what the last session operation returned
    int registeredCount = 0;

    explicit World(std::optional<QString> storedToken)
        : server(std::make_unique<KIVTestServer>())
        , port(server->port())
    {
        scriptGoodReplies(*server);
        api = kivTestClient(*server, std::move(storedToken));
    }
    ~World()
    {
        // Screens first: their requests end before the client and the servers go.
        feed.reset();
        registration.reset();
        chat.reset();
        api.reset();
    }

    // The client lets go of its idle keep-alive connection first: the server then stops at once
    // instead of waiting out its keep-alive time. Its next request has to connect anew.
    void dropIdleConnections()
    {
        if (auto network = api->findChild<QNetworkAccessManager*>())
            network->clearConnectionCache();
    }

    // Later connections to the port are refused.
    void refuse()
    {
        dropIdleConnections();
        server->stop();
        serving = false;
    }
    // A server whose certificate the client does not trust takes the port over.
    void impersonate()
    {
        dropIdleConnections();
        server->stop();
        serving = false;
        impostor = std::make_unique<KIVTestServer>(KIVTestServer::Certificate::untrusted, port);
    }
    // The real server is back on the same port, answering well.
    void bringBack()
    {
        impostor.reset();
        server.reset();
        server = std::make_unique<KIVTestServer>(KIVTestServer::Certificate::trusted, port);
        scriptGoodReplies(*server);
        serving = true;
    }

    std::optional<QString> storedToken() { return kivStoredToken(*api); }
};

} // namespace faultworld

// Limits, code expiry, restarts and demo content: each test runs its own kivd.
#include "kivd_api.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <memory>
#include <thread>
#include <vector>

using namespace kivd_test;

// Failures count per account, whichever of its identifiers was typed.
TEST(ServerLimits, RepeatedFailedSignInsAreThrottled) {
  KIVServerProcess server({"--signin-limit", "3"});
  register_user(server, "throttled", "Right!password1");
  Api api(server);
  for (const char* typed : {"throttled", "throttled@example.test", "@Throttled"})
    EXPECT_EQ(
        api.post("/v1/auth/sign-in", {{"identifier", typed}, {"password", "Wrong!pass12"}}).status,
        401)
        << typed;
  // Even the right password waits now; other identifiers are unaffected.
  Reply blocked =
      api.post("/v1/auth/sign-in", {{"identifier", "THROTTLED"}, {"password", "Right!password1"}});
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.body["error"], "rate_limited");
  EXPECT_EQ(
      api.post("/v1/auth/sign-in", {{"identifier", "someone_else"}, {"password", "x"}}).status,
      401);
}

// One client address cannot try identifier after identifier: its failures count together,
// successes do not count, and clients elsewhere are unaffected.
TEST(ServerLimits, FailedSignInsAreCountedPerClientAddress) {
  KIVServerProcess server({"--signin-limit-per-address", "3"});
  register_user(server, "regular", "Right!password1");
  Api api(server);
  const Json right = {{"identifier", "regular"}, {"password", "Right!password1"}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api.post("/v1/auth/sign-in", right).status, 200) << i;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(api.post("/v1/auth/sign-in",
                       {{"identifier", "guess_" + std::to_string(i)}, {"password", "Wrong!pass12"}})
                  .status,
              401)
        << i;
  const Reply refused = api.post("/v1/auth/sign-in", right);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["error"], "rate_limited");
  EXPECT_EQ(Api(server, "127.0.0.2").post("/v1/auth/sign-in", right).status, 200);
}

TEST(ServerLimits, CodeRequestsAndAttemptsAreLimited) {
  KIVServerProcess server({"--otp-limit", "2", "--otp-attempts", "2"});
  Api api(server);
  Reply first = api.post("/v1/auth/otp/email/request", {{"email", "limit@example.test"}});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(api.post("/v1/auth/otp/email/request", {{"email", "LIMIT@example.test"}}).status, 200);
  Reply third = api.post("/v1/auth/otp/email/request", {{"email", "limit@example.test"}});
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.body["error"], "rate_limited");
  EXPECT_EQ(api.post("/v1/auth/otp/email/request", {{"email", "other@example.test"}}).status, 200);

  // The first challenge: two wrong codes, then even the right one is refused.
  const std::string code = server.outbox().front()["code"];
  const std::string wrong = code == "000000" ? "000001" : "000000";
  const Json attempt = {{"challenge_id", first.body["challenge_id"]},
                        {"email", "limit@example.test"}};
  for (int i = 0; i < 2; ++i) {
    Json body = attempt;
    body["code"] = wrong;
    EXPECT_EQ(api.post("/v1/auth/otp/email/verify", body).body["error"], "otp_invalid");
  }
  Json right = attempt;
  right["code"] = code;
  EXPECT_EQ(api.post("/v1/auth/otp/email/verify", right).status, 429);
}

// Wrong codes sent at the same moment are counted one by one: no more of them are checked
// than the limit allows, however many arrive together.
TEST(ServerLimits, SimultaneousCodeAttemptsStayWithinTheLimit) {
  KIVServerProcess server({"--otp-attempts", "3"});
  Api api(server);
  Reply challenge = api.post("/v1/auth/otp/email/request", {{"email", "guess@example.test"}});
  ASSERT_EQ(challenge.status, 200);
  const std::string code = server.lastCode("guess@example.test");
  const Json guess = {{"challenge_id", challenge.body["challenge_id"]},
                      {"email", "guess@example.test"},
                      {"code", code == "000000" ? "000001" : "000000"}};
  constexpr int guesses = 8;
  std::vector<std::unique_ptr<Api>> clients;
  for (int i = 0; i < guesses; ++i) {
    clients.push_back(std::make_unique<Api>(server.port()));
    ASSERT_EQ(clients.back()->get("/v1/auth/capabilities").status, 200);  // connected before
  }
  std::vector<Api*> at_once;
  for (auto& client : clients) at_once.push_back(client.get());
  std::vector<std::string> errors;
  for (const Reply& reply :
       post_at_once(at_once, "/v1/auth/otp/email/verify", std::vector<Json>(guesses, guess)))
    errors.push_back(reply.body.value("error", ""));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "otp_invalid"), 3);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "too_many_attempts"), guesses - 3);
}

// Wrong passwords sent at the same moment: no more of them are checked than the limit allows,
// then or later.
TEST(ServerLimits, SimultaneousSignInsStayWithinTheLimit) {
  KIVServerProcess server({"--signin-limit", "3"});
  register_user(server, "rushed", "Right!password1");
  constexpr int attempts = 8;
  std::vector<std::unique_ptr<Api>> clients;
  for (int i = 0; i < attempts; ++i) {
    clients.push_back(std::make_unique<Api>(server.port()));
    ASSERT_EQ(clients.back()->get("/v1/auth/capabilities").status, 200);  // connected before
  }
  std::vector<Api*> at_once;
  for (auto& client : clients) at_once.push_back(client.get());
  const Json wrong = {{"identifier", "rushed"}, {"password", "Wrong!pass12"}};
  std::vector<int> statuses;
  for (const Reply& reply :
       post_at_once(at_once, "/v1/auth/sign-in", std::vector<Json>(attempts, wrong)))
    statuses.push_back(reply.status);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 3);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), attempts - 3);
  EXPECT_EQ(clients[0]->post("/v1/auth/sign-in", wrong).status, 429);
}

// However many clients ask, the whole server sends no more codes an hour than it may.
TEST(ServerLimits, TheServerSendsAtMostItsHourlyCodes) {
  KIVServerProcess server({"--otp-limit-per-hour", "3"});
  const std::string request = "/v1/auth/otp/email/request";
  Api api(server);
  EXPECT_EQ(api.post(request, {{"email", "one@example.test"}}).status, 200);
  EXPECT_EQ(api.post(request, {{"email", "two@example.test"}}).status, 200);
  EXPECT_EQ(Api(server, "127.0.0.2").post(request, {{"email", "three@example.test"}}).status, 200);
  const Reply refused = Api(server, "127.0.0.3").post(request, {{"email", "four@example.test"}});
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["error"], "rate_limited");
  EXPECT_EQ(server.outbox().size(), 3u);
}

// What has run out is deleted by the sweep: unverified codes past their time, sessions past
// their expiry, ended rate-limit windows. A verified address stays usable for registering.
TEST(ServerLimits, WhatHasRunOutIsSwept) {
  KIVServerProcess server(
      {"--otp-ttl", "1", "--rate-window", "1", "--signin-limit", "3", "--sweep-interval", "1"});
  Api api(server);
  ASSERT_EQ(api.post("/v1/auth/otp/email/request", {{"email", "lapsed@example.test"}}).status, 200);
  const Session expired = register_user(server, "expired_one");
  const Session current = register_user(server, "current_one");
  server.execute("UPDATE sessions SET expires_at = 1 WHERE user_id = ?1", {expired.id()});
  ASSERT_EQ(
      api.post("/v1/auth/sign-in", {{"identifier", "nobody"}, {"password", "Wrong!pass12"}}).status,
      401);
  Reply pending = api.post("/v1/auth/otp/email/request", {{"email", "pending@example.test"}});
  ASSERT_EQ(
      api.post("/v1/auth/otp/email/verify", {{"challenge_id", pending.body["challenge_id"]},
                                             {"email", "pending@example.test"},
                                             {"code", server.lastCode("pending@example.test")}})
          .status,
      200);

  const auto count = [&](const std::string& sql, const std::string& value) {
    return server.queryNumber(sql, {value});
  };
  const auto now_ms = [] {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
  };
  const auto swept = [&] {
    return count("SELECT count(*) FROM email_challenges WHERE email = ?1", "lapsed@example.test") ==
               0 &&
           count("SELECT count(*) FROM sessions WHERE user_id = ?1", expired.id()) == 0 &&
           count("SELECT count(*) FROM rate_counts WHERE window_ends <= ?1", now_ms()) == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!swept() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(swept());
  EXPECT_EQ(count("SELECT count(*) FROM email_challenges WHERE email = ?1", "pending@example.test"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE user_id = ?1", current.id()), 1);
  EXPECT_EQ(api.get("/v1/auth/me", current.token).status, 200);
  EXPECT_EQ(api.get("/v1/auth/me", expired.token).status, 401);
}

TEST(ServerLimits, ExpiredCodeIsRefused) {
  KIVServerProcess server({"--otp-ttl", "0"});
  Api api(server);
  Reply challenge = api.post("/v1/auth/otp/email/request", {{"email", "late@example.test"}});
  Reply verify =
      api.post("/v1/auth/otp/email/verify", {{"challenge_id", challenge.body["challenge_id"]},
                                             {"email", "late@example.test"},
                                             {"code", server.lastCode("late@example.test")}});
  EXPECT_EQ(verify.status, 400);
  EXPECT_EQ(verify.body["error"], "otp_expired");
}

TEST(ServerLimits, OversizedBodyIsRefusedWithJson) {
  KIVServerProcess server({"--max-body", "4096"});
  Reply reply = Api(server).post_raw("/v1/auth/sign-in", std::string(8192, ' '));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body["error"], "payload_too_large");
}

TEST(ServerLifecycle, DataSurvivesARestart) {
  const auto directory = kivMakeTempDirectory();
  std::string token;
  std::string conversation_id;
  std::string post_id;
  {
    KIVServerProcess server({}, directory);
    {
      Session ada = register_user(server, "ada_l");
      Session bo = register_user(server, "bo_b");
      Api api(server);
      token = ada.token;
      conversation_id =
          api.post(conversations_path, direct_conversation_body(bo), ada.token).body["id"];
      ASSERT_EQ(api.post(messages_path(conversation_id), text_message_body("still here?", "r-1"),
                         ada.token)
                    .status,
                201);
      post_id = api.post("/v1/social/live/posts",
                         {{"body", "persisted"}, {"audience", "public"}, {"post_type", "post"}},
                         ada.token)
                    .body["id"];
    }
    EXPECT_EQ(server.stop(), 0);  // SIGTERM ends it cleanly
  }
  {
    KIVServerProcess server({}, directory);
    Api api(server);
    Reply me = api.get("/v1/auth/me", token);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body["username"], "ada_l");
    Reply messages = api.get(messages_path(conversation_id), token);
    ASSERT_EQ(messages.body["messages"].size(), 1u);
    EXPECT_EQ(messages.body["messages"][0]["body"], "still here?");
    Reply feed = api.get("/v1/social/live/feed?mode=latest&q=", token);
    ASSERT_EQ(feed.body["posts"].size(), 1u);
    EXPECT_EQ(feed.body["posts"][0]["id"], post_id);
    EXPECT_EQ(api.post("/v1/auth/sign-in", {{"identifier", "ada_l"}, {"password", "Secret!pass12"}})
                  .status,
              200);
  }
  std::filesystem::remove_all(directory);
}

// Posts of a database from before they kept their own like and comment counts (and folded text
// for search) are counted when it is upgraded, and counted on from there.
TEST(ServerLifecycle, AnEarlierDatabaseHasItsPostsCounted) {
  const auto directory = kivMakeTempDirectory();
  std::string token;
  std::string post_id;
  {
    KIVServerProcess server({}, directory);
    Session ada = register_user(server, "ada_c");
    Session bo = register_user(server, "bo_c");
    Api api(server);
    token = ada.token;
    post_id =
        api.post("/v1/social/live/posts",
                 {{"body", "counted"}, {"audience", "public"}, {"post_type", "post"}}, ada.token)
            .body["id"];
    for (const Session* who : {&ada, &bo})
      ASSERT_EQ(
          api.post("/v1/social/posts/" + post_id + "/like", Json::object(), who->token).status,
          200);
    ASSERT_EQ(
        api.post("/v1/social/posts/" + post_id + "/comments", {{"body", "hi"}}, bo.token).status,
        201);
    ASSERT_EQ(server.stop(), 0);
  }
  // Back to the earlier schema: no count columns, no triggers keeping them, the earlier index.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((directory / "kivd.sqlite").c_str(), &db), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closing(db, sqlite3_close);
  ASSERT_EQ(sqlite3_exec(db, R"sql(
    DROP TRIGGER post_likes_added; DROP TRIGGER post_likes_removed;
    DROP TRIGGER comments_added; DROP TRIGGER comments_removed;
    DROP INDEX posts_by_surface_time; CREATE INDEX posts_by_surface ON posts(surface, seq);
    ALTER TABLE posts DROP COLUMN like_count; ALTER TABLE posts DROP COLUMN comment_count;
    ALTER TABLE posts DROP COLUMN body_key; DROP TABLE rate_counts;
    DROP INDEX sessions_by_expiry; DROP INDEX email_challenges_by_expiry;
    PRAGMA user_version = 2;)sql",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  closing.reset();
  {
    KIVServerProcess server({}, directory);
    Api api(server);
    auto shown = [&] {
      return api.get("/v1/social/live/feed?mode=latest&q=", token).body["posts"].at(0);
    };
    EXPECT_EQ(shown()["id"], post_id);
    EXPECT_EQ(shown()["like_count"], 2);
    EXPECT_EQ(shown()["comment_count"], 1);
    // Its text is folded for search too.
    EXPECT_EQ(api.get("/v1/social/live/feed?mode=latest&q=COUNTED", token).body["posts"].size(),
              1u);
    ASSERT_EQ(api.post("/v1/social/posts/" + post_id + "/unlike", Json::object(), token).status,
              200);
    EXPECT_EQ(shown()["like_count"], 1);
  }
  std::filesystem::remove_all(directory);
}

// Two servers on one database serve the same data, and its unique keys and counts hold between
// them as within one.
TEST(ServerLifecycle, TwoServersShareOneDatabase) {
  KIVServerProcess first;
  KIVServerProcess second({"--db", first.database()});
  Session ada = register_user(first, "ada_shared");
  Api on_first(first);
  Api on_second(second);
  EXPECT_EQ(
      on_second
          .post("/v1/auth/sign-in", {{"identifier", "ada_shared"}, {"password", "Secret!pass12"}})
          .status,
      200);

  // The same name asked for on both at the same moment.
  auto verified = [](KIVServerProcess& server, const std::string& email) {
    Api api(server);
    Reply challenge = api.post("/v1/auth/otp/email/request", {{"email", email}});
    return api
        .post("/v1/auth/otp/email/verify", {{"challenge_id", challenge.body["challenge_id"]},
                                            {"email", email},
                                            {"code", server.lastCode(email)}})
        .body.value("verification_token", "");
  };
  const std::vector<Reply> replies =
      post_at_once({&on_first, &on_second}, "/v1/auth/register",
                   {{{"username", "same_name"},
                     {"email", "one@example.test"},
                     {"password", "Correct!horse1"},
                     {"display_name", "One"},
                     {"preferred_language", "en"},
                     {"verification_token", verified(first, "one@example.test")}},
                    {{"username", "same_name"},
                     {"email", "two@example.test"},
                     {"password", "Correct!horse1"},
                     {"display_name", "Two"},
                     {"preferred_language", "en"},
                     {"verification_token", verified(second, "two@example.test")}}});
  std::vector<int> statuses = {replies[0].status, replies[1].status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{201, 409})) << replies[0].raw << replies[1].raw;

  // Likes from both servers add up on the post.
  Session bo = register_user(second, "bo_shared");
  const std::string post_id =
      on_first
          .post("/v1/social/live/posts", {{"body", "shared"}, {"audience", "public"}}, ada.token)
          .body["id"];
  ASSERT_EQ(
      on_first.post("/v1/social/posts/" + post_id + "/like", Json::object(), ada.token).status,
      200);
  ASSERT_EQ(
      on_second.post("/v1/social/posts/" + post_id + "/like", Json::object(), bo.token).status,
      200);
  EXPECT_EQ(on_second.get("/v1/social/live/feed", bo.token).body["posts"].at(0)["like_count"], 2);
}

// A thread serves each open connection for as long as it stays open: with two workers ready,
// five keep-alive connections are all answered while every one of them stays open (a connection
// that found no worker used to wait until another had been idle for the keep-alive timeout).
TEST(ServerLifecycle, EveryOpenConnectionIsServed) {
  KIVServerProcess server({"--threads", "2"});
  std::vector<std::unique_ptr<httplib::SSLClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<httplib::SSLClient>("localhost", server.port()));
    clients.back()->set_ca_cert_path(KIV_TEST_CA);
    clients.back()->enable_server_certificate_verification(true);
    clients.back()->set_keep_alive(true);
    // Below kivd's keep-alive timeout of 3 s; the TLS handshake waits as long as the connection.
    clients.back()->set_connection_timeout(2, 0);
    clients.back()->set_read_timeout(2, 0);
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      auto reply = clients[i]->Get("/v1/health");
      ASSERT_TRUE(reply) << "connection " << i << " in round " << round;
      EXPECT_EQ(reply->status, 200);
    }
  }
}

// The signal can come before the server's accept loop has begun: it must still stop.
TEST(ServerLifecycle, StopsOnASignalSentAsSoonAsItListens) {
  for (int run = 0; run < 30; ++run) {
    KIVServerProcess server;
    ASSERT_EQ(server.stop(), 0) << "run " << run;
  }
}

TEST(ServerLifecycle, DemoContentIsSeededOnceAndRespectsPrivacy) {
  const auto directory = kivMakeTempDirectory();
  for (int start = 0; start < 2; ++start) {
    KIVServerProcess server({"--demo"}, directory);
    Api api(server);
    Reply session =
        api.post("/v1/auth/sign-in", {{"identifier", "demo"}, {"password", "KivDemo!2026"}});
    ASSERT_EQ(session.status, 200) << session.raw;
    EXPECT_EQ(session.body["account"]["display_name"], "Demo User");
    EXPECT_EQ(session.body["account"]["email"], "demo@kiv.local");
    const std::string token = session.body["token"];

    Reply conversations = api.get("/v1/communication/conversations", token);
    EXPECT_EQ(conversations.body["conversations"].size(), 3u);  // not anna_b's chat with marco
    for (const auto& conversation : conversations.body["conversations"]) {
      Reply messages = api.get(
          "/v1/communication/conversations/" + conversation["id"].get<std::string>() + "/messages",
          token);
      EXPECT_GE(messages.body["messages"].size(), 2u);
    }
    for (const char* surface : {"live", "plus"}) {
      Reply feed = api.get(std::string("/v1/social/") + surface + "/feed?mode=latest&q=", token);
      EXPECT_GE(feed.body["posts"].size(), 3u) << surface;
      for (const auto& post : feed.body["posts"])
        EXPECT_NE(post["audience"], "private") << post["body"];
    }
    EXPECT_EQ(api.get("/v1/identity/users/anna_b", token).status, 200);
    EXPECT_EQ(api.get("/v1/identity/users/marco", token).status, 200);
  }
  std::filesystem::remove_all(directory);
}

// Qt offers "gzip, deflate, br"; the reply must come back with the cheap encoding, not Brotli at
// cpp-httplib's slowest quality.
TEST(ServerReplies, ClientsOfferingBrotliGetGzip) {
  KIVServerProcess server({"--demo"});
  httplib::SSLClient client("localhost", server.port());
  client.set_ca_cert_path(KIV_TEST_CA);
  client.enable_server_certificate_verification(true);
  client.set_decompress(false);
  for (const char* offered : {"gzip, deflate, br", "br;q=1.0, gzip;q=0.8", "br"}) {
    auto reply = client.Get("/v1/social/capabilities", {{"Accept-Encoding", offered}});
    ASSERT_TRUE(reply) << offered;
    EXPECT_EQ(reply->status, 200) << offered;
    EXPECT_NE(reply->get_header_value("Content-Encoding"), "br") << offered;
  }
  auto gzip = client.Get("/v1/social/capabilities", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(gzip);
  EXPECT_EQ(gzip->get_header_value("Content-Encoding"), "gzip");
}

// A path or query that decodes to U+0000 or to bytes that are not UTF-8 is refused before any
// route sees it, alike on SQLite (which would store such bytes) and PostgreSQL (which refuses
// them); well-formed text beside it reaches its route.
TEST(ServerReplies, PathsAndQueriesThatAreNotCleanUtf8AreRefusedBeforeRouting) {
  KIVServerProcess server;
  const Session who = register_user(server, "clean_paths");
  const struct {
    std::string target;
    int status;
    std::string error;
  } cases[] = {
      {"/v1/identity/users/a%00b", 400, "invalid_request"},
      {"/v1/identity/users/%FF", 400, "invalid_request"},
      {"/v1/identity/users/%C0%AF", 400, "invalid_request"},  // an overlong "/"
      {"/v1/social/live/feed?q=%FF", 400, "invalid_request"},
      {"/v1/social/live/feed?q=%00", 400, "invalid_request"},
      {"/v1/social/live/feed?q=ab%00", 400, "invalid_request"},
      {"/v1/social/live/feed?q=%C3%28", 400, "invalid_request"},
      {"/v1/social/live/feed?q=%ED%A0%80", 400, "invalid_request"},  // a surrogate
      {"/v1/social/plus/feed?mode=latest&%FF=x", 400, "invalid_request"},
      {"/v1/no/such%00route", 400, "invalid_request"},
      {"/v1/social/live/feed?q=caf%C3%A9", 200, ""},
      {"/v1/social/live/feed?q=%F0%9F%98%80", 200, ""},
      {"/v1/identity/users/zo%C3%AB", 404, "user_not_found"},
  };
  Api api(server);
  for (const auto& [target, status, error] : cases) {
    SCOPED_TRACE(target);
    const Reply reply = api.get(target, who.token);
    EXPECT_EQ(reply.status, status) << reply.raw;
    if (!error.empty()) {
      EXPECT_EQ(reply.body.value("error", ""), error) << reply.raw;
    }
  }
}

// kivd says what is wrong with a PostgreSQL address it cannot use, never the password in it.
TEST(ServerLifecycle, ADatabaseAddressItCannotUseIsNamedWithoutItsPassword) {
  for (const std::string uri : {"postgresql://kivd:s3cret word@127.0.0.1:1/kiv",
                                "postgresql://kivd:s3cret@127.0.0.1:1/kiv?sslmode=nonsense",
                                "postgresql://kivd:s3cret@127.0.0.1:1/kiv"}) {
    SCOPED_TRACE(uri);
    try {
      KIVServerProcess server({"--db", uri});
      ADD_FAILURE() << "kivd started";
    } catch (const std::exception& refusal) {
      const std::string said = refusal.what();
      EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
      EXPECT_NE(said.find("PostgreSQL"), std::string::npos) << said;
    }
  }
}

// A command line kivd cannot use ends it at once with status 2 and says which option is wrong.
TEST(ServerLifecycle, AnUnusableCommandLineIsRefusedWithItsReason) {
  const struct {
    std::string arguments;
    std::string said;
  } cases[] = {
      {"--no-such-flag", "unknown option --no-such-flag"},
      {"--db", "--db needs a value"},
      {"--threads 0", "invalid value for --threads: 0"},
      {"--listen 8443", "invalid value for --listen: 8443"},
      {"--listen 127.0.0.1:70000", "invalid value for --listen: 127.0.0.1:70000"},
      {"--hash-cost extreme", "invalid value for --hash-cost: extreme"},
      {"--max-body 12x", "invalid value for --max-body: 12x"},
      {"--trusted-proxy 10.0.0.300", "invalid value for --trusted-proxy: 10.0.0.300"},
      {"--trusted-proxy 127.0.0.1,,::1", "invalid value for --trusted-proxy: 127.0.0.1,,::1"},
      {"--trusted-proxy localhost", "invalid value for --trusted-proxy: localhost"},
      {"--demo", "--cert and --key are required"},
  };
  for (const auto& [arguments, said] : cases) {
    SCOPED_TRACE(arguments);
    FILE* kivd =
        popen((std::string(KIVServerProcess::binary()) + " " + arguments + " 2>&1").c_str(), "r");
    ASSERT_NE(kivd, nullptr);
    std::string output;
    char chunk[512];
    while (const std::size_t n = fread(chunk, 1, sizeof chunk, kivd)) output.append(chunk, n);
    const int status = pclose(kivd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(output.find(said), std::string::npos) << output;
  }
}

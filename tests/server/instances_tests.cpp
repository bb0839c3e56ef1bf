// Two kivd servers on one PostgreSQL database, as behind one address: live events, resuming and
// logouts reach across them. SQLite serves one process only, so these run on PostgreSQL.
#include "event_stream.h"
#include "kivd_api.h"
#include "two_instances.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kivd_test;
using namespace std::chrono_literals;

namespace {

class TwoServers : public TwoInstances {
 protected:
  void SetUp() override {
    if (!kivOnPostgres()) GTEST_SKIP() << "several servers share a PostgreSQL database only";
    open();
  }

  static void send(KIVServerProcess& server, const Session& from, const std::string& conversation,
                   const std::string& body) {
    ASSERT_EQ(Api(server)
                  .post(messages_path(conversation), text_message_body(body, body), from.token)
                  .status,
              201);
  }
};

TEST_F(TwoServers, AMessageSentThroughOneReachesAStreamOnTheOtherOnce) {
  Session ada = register_user(*first, "ada_two");
  Session bo = register_user(*first, "bo_two");
  const std::string conversation = direct(ada, bo);
  EventStream on_second(second->port(), bo.token);  // from now: the conversation came before
  ASSERT_EQ(on_second.status(), 200);

  const auto sent = std::chrono::steady_clock::now();
  send(*first, ada, conversation, "hello across");
  auto event = on_second.next();
  ASSERT_TRUE(event);
  const auto latency = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(event->json()["message"]["body"], "hello across");
  std::printf("send on one server -> event on the other: %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()));
  EXPECT_EQ(message_bodies(on_second, 500ms), std::vector<std::string>{}) << "once only";
}

TEST_F(TwoServers, AClientReconnectingToTheOtherResumesWithoutGapsOrRepeats) {
  Session ada = register_user(*first, "ada_resume");
  Session bo = register_user(*first, "bo_resume");
  const std::string conversation = direct(ada, bo);
  std::string last_id;
  {
    EventStream on_first(first->port(), bo.token);
    ASSERT_EQ(on_first.status(), 200);
    send(*second, ada, conversation, "m0");
    for (auto event = on_first.next(); event; event = on_first.next(300ms)) last_id = event->id;
  }
  // Sent while the client is away, through both servers.
  send(*first, ada, conversation, "m1");
  send(*second, ada, conversation, "m2");
  EventStream on_second(second->port(), bo.token, last_id);
  ASSERT_EQ(on_second.status(), 200);
  send(*first, ada, conversation, "m3");
  EXPECT_EQ(message_bodies(on_second, 700ms), (std::vector<std::string>{"m1", "m2", "m3"}));

  // An id never given is answered with resync on either server, then the stream goes on.
  EventStream unknown(first->port(), bo.token, "12");
  ASSERT_EQ(unknown.status(), 200);
  auto first_event = unknown.next();
  ASSERT_TRUE(first_event);
  EXPECT_EQ(first_event->event, "resync");
  EXPECT_GT(std::stoll(first_event->id), std::stoll(last_id));
  send(*second, ada, conversation, "m4");
  EXPECT_EQ(message_bodies(unknown, 700ms), std::vector<std::string>{"m4"});
  EXPECT_EQ(message_bodies(on_second, 300ms), std::vector<std::string>{"m4"})
      << "the resync was one stream's";
}

TEST_F(TwoServers, ALogoutOnOneEndsTheTokensStreamsOnTheOtherAtOnce) {
  Session lou = register_user(*first, "lou_two");
  Api on_second(*second);
  ASSERT_EQ(on_second.get("/v1/auth/me", lou.token).status, 200);  // now in the second's cache
  EventStream stream(second->port(), lou.token);
  ASSERT_EQ(stream.status(), 200);
  ASSERT_EQ(Api(*first).post("/v1/auth/logout", Json::object(), lou.token).status, 200);
  EXPECT_TRUE(stream.wait_end(2s));
  EXPECT_EQ(on_second.get("/v1/auth/me", lou.token).status, 401);
}

// The database refuses new connections and both servers' LISTEN connections are cut off: a
// logout then is announced to no server. The other server still refuses the token at once, and
// ends its streams once it listens again.
TEST_F(TwoServers, ALogoutTheOtherDidNotHearOfStillEndsItsStreamsThere) {
  Session lou = register_user(*first, "lou_unheard");
  Api on_second(*second);
  ASSERT_EQ(on_second.get("/v1/auth/me", lou.token).status, 200);  // now in the second's cache
  EventStream stream(second->port(), lou.token);
  ASSERT_EQ(stream.status(), 200);

  const std::string& uri = first->database();
  const std::string name = uri.substr(uri.rfind('/') + 1);
  struct Reopen {
    std::string name;
    ~Reopen() { kivPostgresAdmin("ALTER DATABASE \"" + name + "\" ALLOW_CONNECTIONS true"); }
  };
  {
    Reopen reopen{name};
    kivPostgresAdmin("ALTER DATABASE \"" + name + "\" ALLOW_CONNECTIONS false");
    kivPostgresAdmin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                     name + "' AND query LIKE 'LISTEN %'");
    std::this_thread::sleep_for(300ms);  // both servers see their listener go
    // Served by connections the servers keep open.
    ASSERT_EQ(Api(*first).post("/v1/auth/logout", Json::object(), lou.token).status, 200);
    EXPECT_EQ(on_second.get("/v1/auth/me", lou.token).status, 401);
    EXPECT_FALSE(stream.wait_end(500ms)) << "the stream waits for the listener, not the other way";
  }
  EXPECT_TRUE(stream.wait_end(5s));
  EXPECT_EQ(on_second.get("/v1/auth/me", lou.token).status, 401);
}

// Sign-in and code request limits count attempts on every server alike.
TEST(TwoServerLimits, AttemptsSpreadOverBothServersHitTheLimitAtTheSameCount) {
  if (!kivOnPostgres()) GTEST_SKIP() << "several servers share a PostgreSQL database only";
  const std::vector<std::string> limits{"--signin-limit", "3", "--otp-limit", "2"};
  KIVServerProcess first(limits);
  std::vector<std::string> shared = limits;
  shared.insert(shared.end(), {"--db", first.database()});
  KIVServerProcess second(shared);
  register_user(first, "spread", "Right!password1");
  Api apis[] = {Api(first), Api(second)};

  const Json wrong = {{"identifier", "spread"}, {"password", "Wrong!pass12"}};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(apis[i % 2].post("/v1/auth/sign-in", wrong).status, 401) << i;
  const Json right = {{"identifier", "spread"}, {"password", "Right!password1"}};
  for (Api& api : apis) {
    Reply blocked = api.post("/v1/auth/sign-in", right);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body["error"], "rate_limited");
  }

  const Json email = {{"email", "codes@example.test"}};
  EXPECT_EQ(apis[0].post("/v1/auth/otp/email/request", email).status, 200);
  EXPECT_EQ(apis[1].post("/v1/auth/otp/email/request", email).status, 200);
  for (Api& api : apis) EXPECT_EQ(api.post("/v1/auth/otp/email/request", email).status, 429);
}

}  // namespace

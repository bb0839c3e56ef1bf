// Two kivd instances on one PostgreSQL database behind HAProxy, started from the packaged
// configuration: clients see one address, their connections spread over both instances, event
// streams live through the proxy, an instance that goes away is left out while its clients
// resume on the other, and kivd knows each client by its own address (PROXY protocol).
#include "event_stream.h"
#include "KIVProxyProcess.h"
#include "kivd_api.h"
#include "two_instances.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kivd_test;
using namespace std::chrono_literals;

namespace {

// The suite's own requests straight to an instance come from here: the instances take
// 127.0.0.1 for their proxy, and close its connections that do not begin with a PROXY header.
const std::string beside_the_proxy = "127.0.0.9";

class BehindHaproxy : public TwoInstances {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivOnPostgres())
        << "instances behind the proxy share a PostgreSQL database: run these "
           "through ctest, which starts the test cluster";
    // As in the packaged instance configuration: HAProxy on this machine is trusted.
    std::vector<std::string> flags = {"--access-log", "--trusted-proxy", "127.0.0.1"};
    for (const auto& flag : extra_flags()) flags.push_back(flag);
    open(flags, true);
    source = beside_the_proxy;
    proxy = std::make_unique<KIVProxyProcess>(std::vector<int>{first->port(), second->port()},
                                              proxy_environment());
  }
  virtual std::vector<std::string> extra_flags() const { return {}; }
  virtual std::map<std::string, std::string> proxy_environment() const { return {}; }

  Session user(const std::string& name) {
    return register_user(*first, name, "Secret!pass12", beside_the_proxy);
  }

  // How often an instance has answered this request ("GET /v1/events 200"), from `client` or
  // from anyone: its access log says "kivd: CLIENT METHOD PATH STATUS".
  static int served(const KIVServerProcess& instance, const std::string& request,
                    const std::string& client = {}) {
    std::ifstream log(instance.errorPath());
    int count = 0;
    const std::string prefix = "kivd: ";
    for (std::string text; std::getline(log, text);) {
      if (text.rfind(prefix, 0) != 0) continue;
      const auto space = text.find(' ', prefix.size());
      if (space == std::string::npos || text.substr(space + 1) != request) continue;
      if (client.empty() || text.substr(prefix.size(), space - prefix.size()) == client) ++count;
    }
    return count;
  }

  // Sent on a connection of its own through the proxy, so it lands wherever the proxy puts it.
  void send(const Session& from, const std::string& conversation, const std::string& body) {
    ASSERT_EQ(Api(*proxy)
                  .post(messages_path(conversation), text_message_body(body, body), from.token)
                  .status,
              201);
  }

  std::unique_ptr<KIVProxyProcess> proxy;
};

TEST_F(BehindHaproxy, StreamsSpreadOverBothInstancesAndEachGetsEveryMessageOnce) {
  Session ada = user("ada_proxy");
  Session bo = user("bo_proxy");
  const std::string conversation = direct(ada, bo);
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<EventStream>(proxy->port(), bo.token));
    ASSERT_EQ(streams.back()->status(), 200);
  }
  // The instance with fewer open connections takes the next one.
  EXPECT_EQ(served(*first, "GET /v1/events 200"), 2);
  EXPECT_EQ(served(*second, "GET /v1/events 200"), 2);

  for (const char* body : {"one", "two", "three"}) send(ada, conversation, body);
  for (auto& stream : streams)
    EXPECT_EQ(message_bodies(*stream, 700ms), (std::vector<std::string>{"one", "two", "three"}));
}

// Nothing but kivd's keep-alive comment (every 15 s) crosses an idle stream: the proxy's
// timeouts must let it live on that.
TEST_F(BehindHaproxy, AnIdleStreamLivesThroughTheProxyOnKeepAliveComments) {
  Session ada = user("ada_idle");
  Session bo = user("bo_idle");
  const std::string conversation = direct(ada, bo);
  EventStream stream(proxy->port(), bo.token);
  ASSERT_EQ(stream.status(), 200);
  ASSERT_TRUE(stream.wait_comment("keep-alive", 20s));
  send(ada, conversation, "still there");
  EXPECT_EQ(message_bodies(stream, 700ms), std::vector<std::string>{"still there"});
}

TEST_F(BehindHaproxy, AnInstanceThatStopsIsLeftOutAndItsClientsResumeOnTheOther) {
  Session ada = user("ada_gone");
  Session bo = user("bo_gone");
  const std::string conversation = direct(ada, bo);
  std::unique_ptr<EventStream> streams[2];
  std::string last_ids[2];
  for (auto& stream : streams) {
    stream = std::make_unique<EventStream>(proxy->port(), bo.token);
    ASSERT_EQ(stream->status(), 200);
  }
  send(ada, conversation, "m0");
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(message_bodies(*streams[i], 500ms, &last_ids[i]), std::vector<std::string>{"m0"});

  first->stop();
  // One stream per instance: the stopped one's ends, the other's goes on.
  int ended = -1;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       ended < 0 && std::chrono::steady_clock::now() < deadline;)
    for (int i = 0; i < 2 && ended < 0; ++i)
      if (streams[i]->wait_end(20ms)) ended = i;
  ASSERT_GE(ended, 0) << "no stream ended with its instance";
  const int alive = 1 - ended;
  EXPECT_FALSE(streams[alive]->wait_end(300ms));

  // Sent while that client is away, before the health check has noticed: the proxy tries the
  // other instance.
  send(ada, conversation, "m1");
  streams[ended] = std::make_unique<EventStream>(proxy->port(), bo.token, last_ids[ended]);
  ASSERT_EQ(streams[ended]->status(), 200);
  send(ada, conversation, "m2");
  EXPECT_EQ(message_bodies(*streams[ended], 700ms), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(message_bodies(*streams[alive], 300ms), (std::vector<std::string>{"m1", "m2"}));

  EXPECT_TRUE(proxy->waitOutput("kivd/kivd1 is DOWN", 10s)) << proxy->output();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Api(*proxy).get("/v1/health").status, 200);
}

TEST_F(BehindHaproxy, ALogoutThroughTheProxyEndsTheTokensStreamsOnBothInstances) {
  Session lou = user("lou_proxy");
  // One stream on each instance for certain: where the proxy would put them depends on its
  // health checks, which a slow start can still have pending.
  EventStream one(first->port(), lou.token, {}, beside_the_proxy);
  EventStream other(second->port(), lou.token, {}, beside_the_proxy);
  ASSERT_EQ(one.status(), 200);
  ASSERT_EQ(other.status(), 200);

  ASSERT_EQ(Api(*proxy).post("/v1/auth/logout", Json::object(), lou.token).status, 200);
  EXPECT_TRUE(one.wait_end(2s));
  EXPECT_TRUE(other.wait_end(2s));
  EXPECT_EQ(Api(*proxy).get("/v1/auth/me", lou.token).status, 401);
  EXPECT_EQ(Api(*first, beside_the_proxy).get("/v1/auth/me", lou.token).status, 401);
  EXPECT_EQ(Api(*second, beside_the_proxy).get("/v1/auth/me", lou.token).status, 401);
}

// Two people take one name at the same moment, each on a connection the proxy gave to a
// different instance: the database decides, never either instance alone.
TEST_F(BehindHaproxy, OneNameRegisteredOnBothInstancesAtOnceGivesOneAccount) {
  for (int round = 0; round < 3; ++round) {
    const std::string name = "same_" + std::to_string(round);
    Api clients[2] = {Api(*proxy), Api(*proxy)};
    std::vector<Json> bodies;
    for (int i = 0; i < 2; ++i) {
      const std::string email = name + "_" + std::to_string(i) + "@example.test";
      Reply challenge = clients[i].post("/v1/auth/otp/email/request", {{"email", email}});
      ASSERT_EQ(challenge.status, 200) << challenge.raw;
      Reply verified = clients[i].post("/v1/auth/otp/email/verify",
                                       {{"challenge_id", challenge.body["challenge_id"]},
                                        {"email", email},
                                        {"code", first->lastCode(email)}});
      ASSERT_EQ(verified.status, 200) << verified.raw;
      bodies.push_back({{"username", name},
                        {"email", email},
                        {"password", "Secret!pass12"},
                        {"display_name", "Same"},
                        {"preferred_language", "en"},
                        {"verification_token", verified.body["verification_token"]}});
    }
    const std::vector<Reply> replies =
        post_at_once({&clients[0], &clients[1]}, "/v1/auth/register", bodies);
    const int winner = replies[0].status == 201 ? 0 : 1;
    EXPECT_EQ(replies[winner].status, 201) << replies[winner].raw;
    EXPECT_EQ(replies[1 - winner].status, 409) << replies[1 - winner].raw;
    EXPECT_EQ(replies[1 - winner].body["error"], "username_taken");
  }
  EXPECT_EQ(
      served(*first, "POST /v1/auth/register 201") + served(*first, "POST /v1/auth/register 409"),
      3);
  EXPECT_EQ(
      served(*second, "POST /v1/auth/register 201") + served(*second, "POST /v1/auth/register 409"),
      3);
}

// HAProxy's own cap counts one client's connections over all instances together.
TEST_F(BehindHaproxy, TheProxyCapsTheConnectionsOfOneClientAddress) {
  KIVProxyProcess capped({first->port(), second->port()}, {{"KIVD_CONNECTIONS_PER_CLIENT", "2"}});
  std::unique_ptr<Api> held[2];
  for (auto& client : held) {
    client = std::make_unique<Api>(capped.port());
    ASSERT_EQ(client->get("/v1/health").status, 200);
  }
  Api third(capped);
  EXPECT_THROW(third.get("/v1/health"), std::runtime_error);
  // The count is of connections open now.
  held[0].reset();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(third.get("/v1/health").status, 200);
}

// Each instance counts a client's connections by the address HAProxy names in its PROXY header:
// one client past its share is refused, another beside it is not, and each instance logs the
// real client. A small share on the instances; the proxy's own cap well above it.
class BehindHaproxySmallShare : public BehindHaproxy {
 protected:
  std::vector<std::string> extra_flags() const override {
    return {"--max-connections-per-address", "2"};
  }
  std::map<std::string, std::string> proxy_environment() const override {
    return {{"KIVD_CONNECTIONS_PER_CLIENT", "100"}};
  }
};

TEST_F(BehindHaproxySmallShare, EachClientAddressHasItsOwnShareOnEveryInstance) {
  const std::string greedy = "127.0.0.3";
  const std::string other = "127.0.0.4";
  // Two instances with two places each: six connections of one client cannot all be taken.
  std::vector<std::unique_ptr<Api>> held;
  int refused = 0;
  for (int i = 0; i < 6; ++i) {
    auto client = std::make_unique<Api>(*proxy, greedy);
    try {
      if (client->get("/v1/health").status == 200) held.push_back(std::move(client));
    } catch (const std::runtime_error&) {
      ++refused;
    }
  }
  EXPECT_GE(refused, 2) << held.size() << " connections of one client were taken";
  EXPECT_GE(held.size(), 2u);

  // Another client is not held to the first one's share, and the first keeps what it has.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Api(*proxy, other).get("/v1/health").status, 200);
  for (auto& client : held) EXPECT_EQ(client->get("/v1/health").status, 200);

  // The access log names each client, never the proxy, for their requests.
  const int greedy_served =
      served(*first, "GET /v1/health 200", greedy) + served(*second, "GET /v1/health 200", greedy);
  EXPECT_EQ(greedy_served, static_cast<int>(2 * held.size()));
  EXPECT_EQ(
      served(*first, "GET /v1/health 200", other) + served(*second, "GET /v1/health 200", other),
      2);
}

// Failed sign-ins count per client address as HAProxy names it, alike on both instances: one
// client over its limit is refused, another beside it signs in.
class BehindHaproxyFewSignIns : public BehindHaproxy {
 protected:
  std::vector<std::string> extra_flags() const override {
    return {"--signin-limit-per-address", "3"};
  }
};

TEST_F(BehindHaproxyFewSignIns, OneClientOverItsSignInLimitLeavesAnotherAlone) {
  register_user(*first, "signs_in", "Right!password1", beside_the_proxy);
  const Json right = {{"identifier", "signs_in"}, {"password", "Right!password1"}};
  const std::string guesser = "127.0.0.3";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Api(*proxy, guesser)
                  .post("/v1/auth/sign-in", {{"identifier", "guess_" + std::to_string(i)},
                                             {"password", "Wrong!pass12"}})
                  .status,
              401)
        << i;
  const Reply refused = Api(*proxy, guesser).post("/v1/auth/sign-in", right);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["error"], "rate_limited");
  EXPECT_EQ(Api(*proxy, "127.0.0.4").post("/v1/auth/sign-in", right).status, 200);
}

// An instance believes PROXY headers from its proxy only, and takes nothing else from there.
TEST_F(BehindHaproxy, AnInstanceClosesItsProxysConnectionsWithoutAHeader) {
  EXPECT_THROW(Api(*first).get("/v1/health"), std::runtime_error);
  EXPECT_EQ(Api(*first, beside_the_proxy).get("/v1/health").status, 200);
  // The health checks come with LOCAL headers: they count as the proxy's own.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (served(*first, "GET /v1/health 200", "127.0.0.1") == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_GT(served(*first, "GET /v1/health 200", "127.0.0.1"), 0);
}

}  // namespace

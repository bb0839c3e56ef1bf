// What kivd acknowledged stays: kivd is killed (SIGKILL) while many clients write, and started
// again on the same data. On SQLite and, as "server.postgres.", on PostgreSQL.
//
// A power cut cannot be made in a test: these show that no acknowledged write is lost when the
// process dies in the middle of its commits. That a reply waits for its commit's sync to disk
// (SQLite's synchronous=FULL, PostgreSQL's synchronous_commit=on) is what extends that to the
// machine.
#include "kivd_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace kivd_test;

namespace {

// Each client message id of the conversation with the ids of the messages that carry it.
std::map<std::string, std::vector<std::string>> listed_messages(Api& api,
                                                                const std::string& conversation,
                                                                const std::string& token) {
  std::map<std::string, std::vector<std::string>> listed;
  std::string before;
  do {
    std::string path = messages_path(conversation) + "?limit=100";
    if (!before.empty()) path += "&before_id=" + before;
    const Reply page = api.get(path, token);
    if (page.status != 200) throw std::runtime_error("listing failed: " + page.raw);
    for (const auto& message : page.body["messages"])
      listed[message["client_message_id"]].push_back(message["id"]);
    before = page.body["next_before_id"];
  } while (!before.empty());
  return listed;
}

bool acknowledged(int status) { return status >= 200 && status < 300; }

struct Sent {
  std::string client_id;
  int status = 0;  // 0: no reply, the outcome unknown
  std::string message_id;
};

// Senders on connections of their own send messages to `conversation` until `server` is killed
// under them, right after its `kill_after`th acknowledgment: others are then in flight, and the
// batch that acknowledgment was part of may still be committing. Every message sent, with its
// reply.
std::vector<Sent> send_until_killed(KIVServerProcess& server, const std::string& conversation,
                                    const std::string& token, const std::string& prefix,
                                    int kill_after) {
  constexpr int senders = 16;
  std::vector<std::vector<Sent>> sent(senders);
  std::atomic<int> answered{0};
  std::atomic<bool> killed{false};
  const auto kill = [&] {
    if (!killed.exchange(true)) server.kill();
  };
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s)
    threads.emplace_back([&, s] {
      Api api(server);
      for (int i = 0;; ++i) {
        Sent one{prefix + std::to_string(s) + "-" + std::to_string(i)};
        try {
          const Reply reply =
              api.post(messages_path(conversation),
                       text_message_body("m " + one.client_id, one.client_id), token);
          one.status = reply.status;
          if (acknowledged(reply.status)) one.message_id = reply.body["id"];
        } catch (const std::exception&) {
        }
        sent[s].push_back(one);
        if (one.status == 0) return;  // killed
        if (++answered == kill_after) kill();
      }
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!killed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill();
  for (auto& thread : threads) thread.join();
  std::vector<Sent> all;
  for (auto& of_sender : sent) all.insert(all.end(), of_sender.begin(), of_sender.end());
  return all;
}

}  // namespace

// Each message that was answered 2xx before kivd was killed (three times over) is there after
// the restart, once, under the id the reply named; the ones without a reply, sent again with the
// same client message id as the app does, are then there once too, whether or not the first try
// had landed.
TEST(ServerDurability, AcknowledgedMessagesSurviveAKillExactlyOnce) {
  const auto directory = kivMakeTempDirectory();
  constexpr int kill_after = 300;  // acknowledgments in each round
  std::string conversation;
  std::string token;
  {
    KIVServerProcess server({}, directory);
    const Session ada = register_user(server, "ada_kill");
    const Session bo = register_user(server, "bo_kill");
    token = ada.token;
    conversation =
        Api(server).post(conversations_path, direct_conversation_body(bo), token).body["id"];
  }
  std::vector<Sent> sent;
  for (int round = 0; round < 3; ++round) {
    KIVServerProcess server({}, directory);
    const std::vector<Sent> of_round = send_until_killed(
        server, conversation, token, "r" + std::to_string(round) + "-", kill_after);
    const auto answered = std::count_if(of_round.begin(), of_round.end(),
                                        [](const Sent& one) { return one.status != 0; });
    ASSERT_GE(answered, kill_after) << "kivd answered too few messages before the deadline";
    sent.insert(sent.end(), of_round.begin(), of_round.end());
  }

  KIVServerProcess server({}, directory);
  Api api(server);
  const auto listed = listed_messages(api, conversation, token);
  int kept = 0;
  std::vector<Sent*> unanswered;
  for (auto& one : sent) {
    if (one.status == 0) {
      unanswered.push_back(&one);
      continue;
    }
    ASSERT_TRUE(acknowledged(one.status)) << one.client_id << " was answered " << one.status;
    const auto found = listed.find(one.client_id);
    ASSERT_NE(found, listed.end()) << "acknowledged " << one.client_id << " was lost";
    EXPECT_EQ(found->second, std::vector<std::string>{one.message_id}) << one.client_id;
    ++kept;
  }
  EXPECT_GE(kept, 3 * kill_after);
  for (const auto& [client_id, ids] : listed) EXPECT_EQ(ids.size(), 1u) << client_id;

  for (Sent* one : unanswered) {
    const Reply again = api.post(messages_path(conversation),
                                 text_message_body("m " + one->client_id, one->client_id), token);
    EXPECT_TRUE(again.status == 200 || again.status == 201) << again.raw;
  }
  const auto after_retries = listed_messages(api, conversation, token);
  EXPECT_EQ(after_retries.size(), sent.size());
  for (const auto& [client_id, ids] : after_retries) EXPECT_EQ(ids.size(), 1u) << client_id;
  std::printf(
      "after 3 kills: %d sends acknowledged, each stored exactly once; %zu unanswered, "
      "%zu stored once after their retry\n",
      kept, unanswered.size(), after_retries.size() - std::size_t(kept));
  KIVServerProcess::removeData(directory);
}

// Registrations at the same moment, every other one for a name that is taken: a registration
// fails after it has claimed its verification, so the claim must be undone, and only its own.
// After a kill and a restart, each account that was answered 201 signs in, and each verification
// of a refused one is still unused: it registers another name.
TEST(ServerDurability, FailedWritesAmongConcurrentOnesUndoOnlyTheirOwn) {
  const auto directory = kivMakeTempDirectory();
  constexpr int registrations = 16;
  struct Registration {
    Json body;
    int status = 0;
  };
  std::vector<Registration> tried(registrations);
  {
    KIVServerProcess server({"--hash-slots", std::to_string(registrations)}, directory);
    register_user(server, "taken_name");
    std::vector<std::unique_ptr<Api>> clients;
    for (int i = 0; i < registrations; ++i) {
      clients.push_back(std::make_unique<Api>(server));
      const std::string email = "person" + std::to_string(i) + "@example.test";
      const Reply challenge = clients[i]->post("/v1/auth/otp/email/request", {{"email", email}});
      ASSERT_EQ(challenge.status, 200) << challenge.raw;
      const Reply verified = clients[i]->post("/v1/auth/otp/email/verify",
                                              {{"challenge_id", challenge.body["challenge_id"]},
                                               {"email", email},
                                               {"code", server.lastCode(email)}});
      ASSERT_EQ(verified.status, 200) << verified.raw;
      tried[i].body = {{"username", i % 2 ? "person" + std::to_string(i) : "taken_name"},
                       {"email", email},
                       {"password", "Secret!pass12"},
                       {"display_name", "Person"},
                       {"preferred_language", "en"},
                       {"verification_token", verified.body["verification_token"]}};
    }
    std::vector<Api*> senders;
    std::vector<Json> bodies;
    for (int i = 0; i < registrations; ++i) {
      senders.push_back(clients[i].get());
      bodies.push_back(tried[i].body);
    }
    const std::vector<Reply> replies = post_at_once(senders, "/v1/auth/register", bodies);
    for (int i = 0; i < registrations; ++i) {
      tried[i].status = replies[i].status;
      EXPECT_EQ(replies[i].status, i % 2 ? 201 : 409) << replies[i].raw;
    }
    server.kill();
  }

  KIVServerProcess server({}, directory);
  Api api(server);
  for (int i = 0; i < registrations; ++i) {
    if (tried[i].status == 201) {
      EXPECT_EQ(api.post("/v1/auth/sign-in",
                         {{"identifier", tried[i].body["username"]}, {"password", "Secret!pass12"}})
                    .status,
                200)
          << tried[i].body["username"];
    } else {
      Json again = tried[i].body;
      again["username"] = "second" + std::to_string(i);
      const Reply reply = api.post("/v1/auth/register", again);
      EXPECT_EQ(reply.status, 201) << reply.raw;
    }
  }
  KIVServerProcess::removeData(directory);
}

// With a synchronous standby named on the primary, each commit waits for it. A wait that an
// administrator cancels ends the COMMIT with success and a warning: the primary has the change,
// the standby may not. kivd does not acknowledge it; sent again, the message is found there.
TEST(ServerDurability, ACommitTheStandbyDidNotConfirmIsNotAcknowledged) {
  if (!kivOnPostgres()) GTEST_SKIP() << "synchronous standbys are PostgreSQL's";
  KIVServerProcess server;
  const Session ada = register_user(server, "ada_standby");
  const Session bo = register_user(server, "bo_standby");
  Api api(server);
  const std::string conversation =
      api.post(conversations_path, direct_conversation_body(bo), ada.token).body["id"];

  // Every commit of the test cluster waits for a standby that never comes, while this lasts.
  struct AbsentStandby {
    AbsentStandby() {
      kivPostgresAdmin("ALTER SYSTEM SET synchronous_standby_names = 'absent_standby'");
      kivPostgresAdmin("SELECT pg_reload_conf()");
    }
    ~AbsentStandby() {
      try {
        kivPostgresAdmin("ALTER SYSTEM RESET synchronous_standby_names");
        kivPostgresAdmin("SELECT pg_reload_conf()");
      } catch (const std::exception&) {
      }
    }
  };
  std::string last_client_id;
  Reply last;
  {
    AbsentStandby standby;
    // Until the setting reaches the server's processes, commits may not wait yet: messages go
    // one at a time until one does, and its wait is cancelled.
    std::atomic<bool> cancelled{false};
    std::thread sender([&] {
      Api client(server);
      for (int i = 0; !cancelled && i < 1000; ++i) {
        last_client_id = "standby-" + std::to_string(i);
        last = client.post(messages_path(conversation),
                           text_message_body("unconfirmed", last_client_id), ada.token);
      }
    });
    const char* waiting =
        "FROM pg_stat_activity WHERE wait_event = 'SyncRep' AND datname = current_database()";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.queryNumber(std::string("SELECT count(*) ") + waiting) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancelled = true;
    EXPECT_GE(server.queryNumber(std::string("SELECT count(pg_cancel_backend(pid)) ") + waiting), 1)
        << "no commit waited for the standby";
    sender.join();
  }
  EXPECT_EQ(last.status, 500) << last.raw;
  const Reply again = api.post(messages_path(conversation),
                               text_message_body("unconfirmed", last_client_id), ada.token);
  EXPECT_EQ(again.status, 200) << again.raw;
}

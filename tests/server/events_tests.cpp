// The live event stream, GET /v1/events: framing, who gets what, resuming, ending, the budget.
#include "event_stream.h"
#include "kivd_api.h"
#include "raw_tls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <thread>

using namespace kivd_test;
using namespace std::chrono_literals;

namespace {

class EventStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new KIVServerProcess({"--events-keepalive", "1"}); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static KIVServerProcess* server;

  std::unique_ptr<EventStream> listen(const Session& who, const std::string& last_event_id = {}) {
    auto stream = std::make_unique<EventStream>(server->port(), who.token, last_event_id);
    EXPECT_EQ(stream->status(), 200);
    return stream;
  }
  std::string conversation(const Session& creator, const std::vector<const Session*>& others,
                           const std::string& title = {}) {
    Json ids = Json::array();
    for (const Session* other : others) ids.push_back(other->id());
    Reply reply = api.post(
        "/v1/communication/conversations",
        {{"kind", title.empty() ? "direct" : "group"}, {"member_user_ids", ids}, {"title", title}},
        creator.token);
    EXPECT_EQ(reply.status, 201) << reply.raw;
    return reply.body.value("id", "");
  }
  Json send(Api& client, const Session& from, const std::string& conversation_id,
            const std::string& text, const std::string& client_id) {
    Reply reply =
        client.post(messages_path(conversation_id), text_message_body(text, client_id), from.token);
    EXPECT_EQ(reply.status, 201) << reply.raw;
    return reply.body;
  }
  Json send(const Session& from, const std::string& conversation_id, const std::string& text) {
    return send(api, from, conversation_id, text, "cid-" + text);
  }
  std::string publish(const Session& who, const std::string& surface, const std::string& body,
                      const std::string& audience) {
    Reply reply =
        api.post("/v1/social/" + surface + "/posts",
                 {{"body", body}, {"audience", audience}, {"post_type", "post"}}, who.token);
    EXPECT_EQ(reply.status, 201) << reply.raw;
    return reply.body.value("id", "");
  }
  void follow(const Session& who, const Session& whom) {
    EXPECT_EQ(
        api.post("/v1/social/users/" + whom.id() + "/follow", Json::object(), who.token).status,
        200);
  }
  void comment(const Session& who, const std::string& post_id, const std::string& body) {
    EXPECT_EQ(
        api.post("/v1/social/posts/" + post_id + "/comments", {{"body", body}}, who.token).status,
        201);
  }
  ServerEvent next(EventStream& stream) {
    auto event = stream.next();
    if (!event) {
      ADD_FAILURE() << "no event arrived";
      return {};
    }
    return *event;
  }

  Api api{*server};
};
KIVServerProcess* EventStreamTest::server = nullptr;

std::int64_t id_of(const ServerEvent& event) { return std::stoll(event.id); }

std::string sign_in(Api& api, const std::string& username) {
  Reply reply =
      api.post("/v1/auth/sign-in", {{"identifier", username}, {"password", "Secret!pass12"}});
  EXPECT_EQ(reply.status, 200) << reply.raw;
  return reply.body.value("token", "");
}

// A message of about `bytes` bytes: four-byte characters, so that a few make a large event.
std::string text_of(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "\xF0\x9F\x93\xA6";
  return text;
}

// The events in a stream's reply as read raw (head, then a chunked body), in order; comments are
// left out, and so is a frame not whole yet.
std::vector<ServerEvent> events_in(const std::string& raw) {
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return {};
  std::string body;
  for (std::size_t at = head_end + 4; at < raw.size();) {
    const std::size_t line_end = raw.find("\r\n", at);
    if (line_end == std::string::npos) break;
    const std::size_t size = std::stoul(raw.substr(at, line_end - at), nullptr, 16);
    if (size == 0 || line_end + 2 + size > raw.size()) break;
    body.append(raw, line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  std::vector<ServerEvent> events;
  for (std::size_t at = 0, end = body.find("\n\n"); end != std::string::npos;
       at = end + 2, end = body.find("\n\n", at)) {
    ServerEvent event;
    std::size_t line = at;
    while (line < end) {
      const std::size_t stop = std::min(body.find('\n', line), end);
      const std::string text = body.substr(line, stop - line);
      for (auto [field, name] : {std::pair{&event.id, "id: "}, std::pair{&event.event, "event: "},
                                 std::pair{&event.data, "data: "}})
        if (text.rfind(name, 0) == 0) *field = text.substr(std::strlen(name));
      line = stop + 1;
    }
    if (!event.event.empty()) events.push_back(std::move(event));
  }
  return events;
}

}  // namespace

TEST_F(EventStreamTest, StreamsFramedEventsFromNowOnAndKeepsIdleStreamsAlive) {
  Session ann = register_user(*server, "ann_s");
  Session ben = register_user(*server, "ben_s");
  Session cas = register_user(*server, "cas_s");
  // What happened before the stream opened is not replayed.
  const std::string earlier = conversation(cas, {&ann});
  send(cas, earlier, "before the stream");

  auto stream = listen(ann);
  EXPECT_EQ(stream->header("Content-Type"), "text/event-stream");
  EXPECT_EQ(stream->header("Cache-Control"), "no-store");
  EXPECT_EQ(stream->header("Content-Encoding"), "");

  const std::string direct = conversation(ben, {&ann});
  const ServerEvent added = next(*stream);
  EXPECT_EQ(added.event, "conversation");
  // The conversation as the list shows it to ann: titled by the other member.
  Json listed;
  const Reply list = api.get("/v1/communication/conversations", ann.token);
  for (const auto& item : list.body["conversations"])
    if (item["id"] == direct) listed = item;
  EXPECT_EQ(added.json(), Json({{"conversation", listed}}));
  EXPECT_EQ(listed["title"], "User ben_s");

  send(ben, direct, "hello\nann");
  const ServerEvent message = next(*stream);
  EXPECT_EQ(message.event, "message");
  const Json page = api.get(messages_path(direct), ann.token).body;
  EXPECT_EQ(message.json(), Json({{"conversation_id", direct},
                                  {"message", page["messages"][0]},
                                  {"sender_display_name", "User ben_s"}}));
  EXPECT_GT(id_of(message), id_of(added));

  EXPECT_TRUE(stream->wait_comment("keep-alive", 5s));
  // Nothing but whole frames and keep-alive comments, each data on one line.
  const std::string raw = stream->raw();
  static const std::regex framing(
      R"(^(: keep-alive\n\n|id: [0-9]+\nevent: [a-z]+\ndata: \{[^\n]*\}\n\n)+$)");
  EXPECT_TRUE(std::regex_match(raw, framing)) << raw;
  EXPECT_EQ(raw.find("before the stream"), std::string::npos);
}

// A stream stays open for as long as its reader listens: past every deadline of the request that
// opened it (its reply's head had ten seconds to be written).
TEST_F(EventStreamTest, AStreamOutlivesTheDeadlinesOfItsRequest) {
  Session dee = register_user(*server, "dee_long");
  Session eli = register_user(*server, "eli_long");
  auto stream = listen(dee);
  const std::string direct = conversation(eli, {&dee});
  EXPECT_EQ(next(*stream).event, "conversation");
  EXPECT_FALSE(stream->wait_end(12s));
  send(eli, direct, "still there");
  const ServerEvent late = next(*stream);
  EXPECT_EQ(late.json()["message"]["body"], "still there");
}

// Each kind of event reaches exactly the users it concerns: members of the conversation, the
// author of the commented post, followers who may see the post by its audience.
TEST_F(EventStreamTest, EachEventReachesExactlyItsUsers) {
  std::map<std::string, Session> users;
  for (const char* name : {"poster_e", "member_e", "friend_e", "follower_e", "closest_e",
                           "stranger_e", "blocked_e", "host_e"})
    users.emplace(name, register_user(*server, name));
  const Session& poster = users.at("poster_e");
  const Session& friend_ = users.at("friend_e");
  follow(users.at("follower_e"), poster);
  follow(friend_, poster);
  follow(poster, friend_);
  follow(users.at("closest_e"), poster);
  follow(users.at("blocked_e"), poster);
  ASSERT_EQ(api.post("/v1/communication/contacts",
                     {{"user_id", users.at("closest_e").id()}, {"favorite", true}}, poster.token)
                .status,
            201);
  ASSERT_EQ(api.post("/v1/communication/contacts",
                     {{"user_id", users.at("blocked_e").id()}, {"blocked", true}}, poster.token)
                .status,
            201);

  std::map<std::string, std::unique_ptr<EventStream>> streams;
  for (const auto& [name, session] : users) streams[name] = listen(session);

  const std::string plans = conversation(poster, {&users.at("member_e"), &friend_}, "Plans");
  send(users.at("member_e"), plans, "see you there");
  std::map<std::string, std::string> post_bodies;
  std::string public_post;
  for (const char* audience : {"public", "followers", "friends", "close_friends", "private"}) {
    const std::string id = publish(poster, "live", std::string("for ") + audience, audience);
    post_bodies[id] = std::string("for ") + audience;
    if (std::string(audience) == "public") public_post = id;
  }
  const std::string friends_post = publish(friend_, "plus", "friend's news", "public");
  post_bodies[friends_post] = "friend's news";
  comment(users.at("follower_e"), public_post, "nice");
  comment(poster, public_post, "thanks, me");  // on one's own post: nobody hears of it
  comment(poster, friends_post, "congrats");
  comment(users.at("stranger_e"), friends_post, "who?");

  // Last, everyone is added to one conversation: once that arrives, everything before it has.
  std::vector<const Session*> everyone;
  for (const auto& [name, session] : users)
    if (name != "host_e") everyone.push_back(&session);
  const std::string last = conversation(users.at("host_e"), everyone, "Everyone");

  const std::map<std::string, std::multiset<std::string>> expected = {
      {"poster_e",
       {"conversation:Plans", "message:see you there", "post:kivplus:friend's news",
        "comment:kivlive:nice"}},
      {"member_e", {"conversation:Plans", "message:see you there"}},
      {"friend_e",
       {"conversation:Plans", "message:see you there", "post:kivlive:for public",
        "post:kivlive:for followers", "post:kivlive:for friends", "comment:kivplus:congrats",
        "comment:kivplus:who?"}},
      {"follower_e", {"post:kivlive:for public", "post:kivlive:for followers"}},
      {"closest_e",
       {"post:kivlive:for public", "post:kivlive:for followers", "post:kivlive:for close_friends"}},
      {"stranger_e", {}},
      {"blocked_e", {}},
      {"host_e", {}},
  };
  for (const auto& [name, stream] : streams) {
    std::multiset<std::string> seen;
    std::int64_t previous = 0;
    for (;;) {
      auto event = stream->next();
      if (!event) {
        ADD_FAILURE() << name << " never got the last conversation";
        break;
      }
      EXPECT_GT(id_of(*event), previous) << name;
      previous = id_of(*event);
      const Json data = event->json();
      if (event->event == "conversation" && data["conversation"]["id"] == last) break;
      if (event->event == "conversation")
        seen.insert("conversation:" + data["conversation"]["title"].get<std::string>());
      else if (event->event == "message")
        seen.insert("message:" + data["message"]["body"].get<std::string>());
      else if (event->event == "post")
        seen.insert("post:" + data["surface"].get<std::string>() + ":" +
                    post_bodies[data["post_id"]]);
      else if (event->event == "comment")
        seen.insert("comment:" + data["surface"].get<std::string>() + ":" +
                    data["comment"]["body"].get<std::string>());
      else
        seen.insert(event->event);
    }
    EXPECT_EQ(seen, expected.at(name)) << name;
  }
}

TEST_F(EventStreamTest, ReconnectingWithLastEventIdLosesAndRepeatsNothing) {
  Session sender = register_user(*server, "sender_r");
  Session receiver = register_user(*server, "receiver_r");
  const std::string direct = conversation(sender, {&receiver});
  constexpr int count = 150;
  std::vector<std::string> sent;
  for (int i = 0; i < count; ++i) sent.push_back("resume-" + std::to_string(i));

  auto stream = listen(receiver);
  std::thread sending([&] {
    Api client(*server);
    for (const auto& client_id : sent) send(client, sender, direct, client_id, client_id);
  });
  // Read a few events, hang up, come back with the last id seen; again and again while the
  // messages are being sent.
  std::vector<std::string> received;
  std::int64_t last_id = 0;
  int connections = 1;
  while (received.size() < sent.size()) {
    bool stalled = false;
    for (int k = 0; k < 1 + connections % 5 && received.size() < sent.size(); ++k) {
      auto event = stream->next();
      if (!event) {
        stalled = true;
        break;
      }
      ASSERT_EQ(event->event, "message") << event->data;
      EXPECT_GT(id_of(*event), last_id);
      last_id = id_of(*event);
      received.push_back(event->json()["message"]["client_message_id"]);
    }
    if (stalled) break;
    stream = listen(receiver, std::to_string(last_id));
    ++connections;
  }
  sending.join();
  EXPECT_EQ(received, sent);
  EXPECT_GT(connections, 20);
}

// A client back from far away gets every event it missed, in order and once each, across many
// pages (on PostgreSQL they are read from the database as the stream drains, and then from what
// the server holds), while new ones keep coming; another stream's resync in between is not one.
TEST_F(EventStreamTest, ResumingFromFarBackDeliversEveryEventOnceInOrder) {
  Session sender = register_user(*server, "sender_far");
  Session receiver = register_user(*server, "receiver_far");
  const std::string direct = conversation(sender, {&receiver});
  constexpr int missed = 160;
  constexpr int while_reading = 40;
  // Sizes that fill the pages differently: small ones, and some of nearly a page.
  const std::size_t sizes[] = {60, 39000, 9000, 200, 25000, 3000, 39000, 39000, 500};
  auto send_numbered = [&](Api& client, int i) {
    send(client, sender, direct, std::to_string(i) + " " + text_of(sizes[i % std::size(sizes)]),
         "far-" + std::to_string(i));
  };

  std::string seen;
  {
    auto live = listen(receiver);
    send_numbered(api, 0);
    seen = next(*live).id;
  }
  for (int i = 1; i <= missed; ++i) {
    send_numbered(api, i);
    if (i == missed / 2) listen(receiver, "0");  // a resync takes an id of the user's
  }

  auto resumed = listen(receiver, seen);
  std::thread sending([&] {
    Api client(*server);
    for (int i = missed + 1; i <= missed + while_reading; ++i) send_numbered(client, i);
  });
  std::vector<std::string> expected;
  std::vector<std::string> received;
  std::int64_t last_id = std::stoll(seen);
  for (int i = 1; i <= missed + while_reading; ++i) {
    expected.push_back("far-" + std::to_string(i));
    const auto event = resumed->next();
    if (!event) break;
    EXPECT_EQ(event->event, "message") << event->data.substr(0, 200);
    EXPECT_GT(id_of(*event), last_id);
    last_id = id_of(*event);
    received.push_back(event->event == "message"
                           ? event->json()["message"]["client_message_id"].get<std::string>()
                           : event->event);
  }
  sending.join();
  EXPECT_EQ(received, expected);
  EXPECT_FALSE(resumed->next(300ms)) << "more than was sent";
}

TEST_F(EventStreamTest, IdsTheServerCannotResumeFromAskForResync) {
  Session who = register_user(*server, "resync_u");
  Session other = register_user(*server, "resync_o");
  auto live = listen(who);
  const std::string direct = conversation(other, {&who});
  const ServerEvent known = next(*live);
  live->close();
  const std::string beyond = std::to_string(id_of(known) + 1000000);
  for (const std::string& presented :
       {std::string("0"), std::string("12"), beyond, std::string("yesterday"),
        std::string("99999999999999999999999")}) {
    auto stream = listen(who, presented);
    const ServerEvent first = next(*stream);
    EXPECT_EQ(first.event, "resync") << presented;
    EXPECT_EQ(first.data, "{}") << presented;
    EXPECT_GT(id_of(first), id_of(known)) << presented;
    // The stream goes on live after it.
    send(other, direct, "after resync " + presented);
    const ServerEvent then = next(*stream);
    EXPECT_EQ(then.event, "message") << presented;
    EXPECT_GT(id_of(then), id_of(first)) << presented;
  }
  // A known id resumes: exactly the events after it, no resync.
  auto resumed = listen(who, known.id);
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) bodies.push_back(next(*resumed).json()["message"]["body"]);
  EXPECT_EQ(bodies.front(), "after resync 0");
  EXPECT_EQ(bodies.back(), "after resync 99999999999999999999999");
  EXPECT_FALSE(resumed->next(300ms)) << "the resync events were only for their streams";
}

TEST_F(EventStreamTest, LogoutEndsThatTokensStreamsOnly) {
  Session lou = register_user(*server, "lou_out");
  Session pat = register_user(*server, "pat_out");
  const std::string other_device = sign_in(api, "lou_out");
  auto leaving = listen(lou);
  auto staying = std::make_unique<EventStream>(server->port(), other_device);
  ASSERT_EQ(staying->status(), 200);

  ASSERT_EQ(api.post("/v1/auth/logout", Json::object(), lou.token).status, 200);
  EXPECT_TRUE(leaving->wait_end(2s));
  EXPECT_FALSE(staying->wait_end(200ms));
  conversation(pat, {&lou});
  EXPECT_EQ(next(*staying).event, "conversation");
  EXPECT_FALSE(leaving->next(200ms));

  Reply again = api.get("/v1/events", lou.token);
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.body["error"], "unauthorized");
}

TEST_F(EventStreamTest, ExpiredTokenEndsTheStreamAtItsExpiry) {
  Session eve = register_user(*server, "eve_exp");
  // The session runs out in two seconds: shortened in the database the server reads.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The kit binds every value as text: cast to the column's integer.
  server->execute("UPDATE sessions SET expires_at = CAST(?1 AS BIGINT) WHERE user_id = ?2",
                  {std::to_string(now_ms + 2000), eve.id()});

  auto stream = listen(eve);
  EXPECT_FALSE(stream->wait_end(500ms));
  EXPECT_TRUE(stream->wait_end(5s));
  EXPECT_EQ(api.get("/v1/events", eve.token).status, 401);
}

// On PostgreSQL an event is a row written with the change it announces: when it cannot be
// written, the change is not made either, and the same send succeeds once it can.
TEST(EventStreamAtomicity, AChangeWhoseEventCannotBeWrittenIsNotMade) {
  if (!kivOnPostgres()) GTEST_SKIP() << "on SQLite the events are kept in memory only";
  KIVServerProcess server;
  Session ada = register_user(server, "ada_whole");
  Session bo = register_user(server, "bo_whole");
  Api api(server);
  const std::string conversation =
      api.post(conversations_path, direct_conversation_body(bo), ada.token).body["id"];
  const std::string path = messages_path(conversation);
  EventStream stream(server.port(), bo.token);
  ASSERT_EQ(stream.status(), 200);
  const Json message = text_message_body("all or nothing", "once");

  server.execute("ALTER TABLE events ADD CONSTRAINT refused CHECK (kind <> 'message')", {});
  EXPECT_EQ(api.post(path, message, ada.token).status, 500);
  EXPECT_EQ(api.get(path, bo.token).body["messages"].size(), 0u);
  server.execute("ALTER TABLE events DROP CONSTRAINT refused", {});

  EXPECT_EQ(api.post(path, message, ada.token).status, 201) << "not stored the first time";
  auto event = stream.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->json()["message"]["body"], "all or nothing");
}

// The backlog is bounded: a client further behind than it is told to resync, one within it
// gets exactly what it missed.
TEST(EventStreamBacklog, ClientsFurtherBehindThanTheBacklogResync) {
  KIVServerProcess server({"--events-backlog-max", "3"});
  Session ada = register_user(server, "ada_b");
  Session bo = register_user(server, "bo_b");
  Api api(server);
  const std::string direct =
      api.post(conversations_path, direct_conversation_body(bo), ada.token).body["id"];
  // One at a time, each seen live before the next: ids m0..m4; the last three stay kept.
  std::vector<std::string> ids;
  {
    EventStream live(server.port(), bo.token);
    ASSERT_EQ(live.status(), 200);
    for (int i = 0; i < 5; ++i) {
      api.post(messages_path(direct), text_message_body("m" + std::to_string(i), std::to_string(i)),
               ada.token);
      auto event = live.next();
      ASSERT_TRUE(event);
      ASSERT_EQ(event->event, "message");
      ids.push_back(event->id);
    }
  }
  struct Case {
    int from;
    std::vector<std::string> expected;
  };
  const Case cases[] = {{0, {"resync"}}, {1, {"m2", "m3", "m4"}}, {3, {"m4"}}, {4, {}}};
  for (const auto& c : cases) {
    EventStream stream(server.port(), bo.token, ids[c.from]);
    ASSERT_EQ(stream.status(), 200);
    std::vector<std::string> got;
    while (auto event = stream.next(300ms))
      got.push_back(event->event == "message" ? event->json()["message"]["body"].get<std::string>()
                                              : event->event);
    EXPECT_EQ(got, c.expected) << "from m" << c.from;
  }
}

// On PostgreSQL a resumed stream reads its backlog from the database a page at a time as it
// drains. Events pruned meanwhile, ahead of the pages it has read, are not skipped silently: the
// stream sends what it had, then resync, then goes on live.
TEST(EventStreamBacklog, EventsPrunedBetweenPagesAreAnsweredWithResync) {
  if (!kivOnPostgres()) GTEST_SKIP() << "on SQLite the backlog is in memory, not read in pages";
  KIVServerProcess server;
  Session ada = register_user(server, "ada_pages");
  Session bo = register_user(server, "bo_pages");
  Api api(server);
  const std::string direct =
      api.post(conversations_path, direct_conversation_body(bo), ada.token).body["id"];
  auto send = [&](int i) {
    const Reply sent =
        api.post(messages_path(direct), text_message_body(text_of(40000), "p" + std::to_string(i)),
                 ada.token);
    ASSERT_EQ(sent.status, 201) << sent.raw.substr(0, 200);
  };
  std::int64_t seen = 0;
  {
    EventStream live(server.port(), bo.token);
    ASSERT_EQ(live.status(), 200);
    send(0);
    auto event = live.next();
    ASSERT_TRUE(event);
    seen = std::stoll(event->id);
  }
  // About 12 MB missed: far more than the socket buffers hold of a stream that is not read.
  constexpr int missed = 300;
  constexpr int pruned = 250;
  for (int i = 1; i <= missed; ++i) send(i);

  RawTls::Options small_window;
  small_window.receive_buffer = 4096;
  RawTls stream(server.port(), small_window);
  ASSERT_TRUE(stream.handshake());
  ASSERT_TRUE(stream.send("GET /v1/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
                          bo.token + "\r\nLast-Event-ID: " + std::to_string(seen) + "\r\n\r\n"));
  ASSERT_TRUE(stream.next_head());
  // The stream stalls once the buffers are full; meanwhile the oldest are pruned, as kivd does
  // (ids of a user follow one another).
  std::this_thread::sleep_for(1s);
  server.execute("DELETE FROM events WHERE user_id = ?1 AND id <= CAST(?2 AS BIGINT)",
                 {bo.id(), std::to_string(seen + pruned)});
  const auto has = [&](const std::string& text) {
    return stream.read_until(
        [&](const std::string& got) { return got.find(text) != std::string::npos; }, 30s);
  };
  EXPECT_TRUE(has("event: resync\n")) << stream.received().size() / 1024 << " KiB read";
  send(missed + 1);
  EXPECT_TRUE(has("\"p" + std::to_string(missed + 1) + "\""));

  const auto events = events_in(stream.received());
  std::size_t had = 0;  // the messages that came before the resync, from the first on
  while (had < events.size() && events[had].event == "message" &&
         events[had].json()["message"]["client_message_id"] == "p" + std::to_string(had + 1) &&
         std::stoll(events[had].id) == seen + 1 + static_cast<std::int64_t>(had))
    ++had;
  EXPECT_GT(had, 0u) << "the stream stalled before its first page";
  EXPECT_LT(had, static_cast<std::size_t>(pruned)) << "the stream read past the pruned ones";
  ASSERT_EQ(events.size(), had + 2) << "after " << had << " messages";
  EXPECT_EQ(events[had].event, "resync");
  EXPECT_EQ(events[had + 1].json()["message"]["client_message_id"],
            "p" + std::to_string(missed + 1));
  EXPECT_GT(std::stoll(events[had].id), seen + static_cast<std::int64_t>(had));
  EXPECT_GT(std::stoll(events[had + 1].id), std::stoll(events[had].id));
}

// A stream with nothing for its user while other people's events come and go past the backlog
// has lost nothing: it is not asked to resync, and its own next event arrives as usual.
TEST(EventStreamBacklog, AnIdleStreamIsNotAskedToResyncForOtherPeoplesEvents) {
  KIVServerProcess server({"--events-backlog-max", "3", "--events-keepalive", "1"});
  Session ada = register_user(server, "ada_i");
  Session bo = register_user(server, "bo_i");
  Session cy = register_user(server, "cy_i");
  Api api(server);
  auto direct = [&](const Session& from, const Session& to) -> std::string {
    return api.post(conversations_path, direct_conversation_body(to), from.token).body["id"];
  };
  const std::string others = direct(bo, cy);
  EventStream idle(server.port(), ada.token);
  ASSERT_EQ(idle.status(), 200);
  for (int i = 0; i < 10; ++i)
    api.post(messages_path(others), text_message_body("o" + std::to_string(i), std::to_string(i)),
             bo.token);
  // The stream looks at the log again at each keep-alive.
  ASSERT_TRUE(idle.wait_comment("keep-alive", 5s));
  const std::string mine = direct(bo, ada);
  auto event = idle.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "conversation");
  EXPECT_EQ(event->json()["conversation"]["id"], mine);
}

// Events are kept in memory: after a restart, an id of the earlier run is answered with resync,
// and the stream goes on with ids larger than any given before.
TEST(EventStreamLifecycle, ARestartAsksClientsToResyncUnlessTheDatabaseKeptTheEvents) {
  const auto directory = kivMakeTempDirectory();
  std::string last_id;
  std::string token_a;
  std::string token_b;
  std::string direct;
  {
    KIVServerProcess server({}, directory);
    Session a = register_user(server, "restart_a");
    Session b = register_user(server, "restart_b");
    token_a = a.token;
    token_b = b.token;
    EventStream stream(server.port(), b.token);
    ASSERT_EQ(stream.status(), 200);
    direct = Api(server).post(conversations_path, direct_conversation_body(b), a.token).body["id"];
    auto event = stream.next();
    ASSERT_TRUE(event);
    last_id = event->id;
    stream.close();
    EXPECT_EQ(server.stop(), 0);
  }
  KIVServerProcess server({}, directory);
  EventStream stream(server.port(), token_b, last_id);
  ASSERT_EQ(stream.status(), 200);
  // PostgreSQL keeps the events themselves, so there the stream resumes as if nothing happened.
  if (!kivOnPostgres()) {
    auto first = stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->event, "resync");
    EXPECT_EQ(first->data, "{}");
    EXPECT_GT(std::stoll(first->id), std::stoll(last_id));
  }
  Api(server).post(messages_path(direct), text_message_body("after the restart", "r1"), token_a);
  auto then = stream.next();
  ASSERT_TRUE(then);
  EXPECT_EQ(then->json()["message"]["body"], "after the restart");
  std::filesystem::remove_all(directory);
}

TEST(EventStreamLifecycle, StoppingTheServerClosesOpenStreams) {
  KIVServerProcess server;
  Session who = register_user(server, "stopping");
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<EventStream>(server.port(), who.token));
    ASSERT_EQ(streams.back()->status(), 200);
  }
  EXPECT_EQ(server.stop(), 0);
  for (auto& stream : streams) EXPECT_TRUE(stream->wait_end(5s));
}

// With two handler threads, 40 streams stay open while ordinary requests are answered; one more
// stream is refused as busy; a stream that ends gives its place back.
TEST(EventStreamBudget, StreamsBeyondTheBudgetAreBusyWhileRequestsAreServed) {
  KIVServerProcess server(
      {"--threads", "2", "--events-streams", "40", "--events-streams-per-user", "41"});
  Session who = register_user(server, "crowd");
  Session other = register_user(server, "crowd_friend");
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<EventStream>(server.port(), who.token));
    ASSERT_EQ(streams.back()->status(), 200) << "stream " << i;
  }
  Api api(server);
  Reply busy = api.get("/v1/events", who.token);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body["error"], "busy");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api.get("/v1/auth/me", who.token).status, 200);

  ASSERT_EQ(api.post(conversations_path, direct_conversation_body(who), other.token).status, 201);
  for (auto& stream : streams) {
    auto event = stream->next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event, "conversation");
  }

  streams.back()->close();
  streams.pop_back();
  int status = 0;
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    EventStream again(server.port(), who.token);
    status = again.status();
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
}

// Many people sending into one group at once: each member gets every message once, under ids
// that only grow, also a member who keeps hanging up and resuming after the last id seen (a
// smaller id that committed later would be lost there). With a pool of one connection too, which
// the handlers, the listener's reads and the resumed streams' pages share.
struct BusyGroupCase {
  const char* db_connections;
};

void PrintTo(const BusyGroupCase& row, std::ostream* out) {
  *out << "--db-connections " << row.db_connections;
}

class BusyGroupTest : public ::testing::TestWithParam<BusyGroupCase> {};

TEST_P(BusyGroupTest, EveryMemberGetsEveryMessageOnceInOrderWhileResuming) {
  KIVServerProcess server({"--db-connections", GetParam().db_connections});
  constexpr int senders = 4;
  constexpr int each = 25;
  std::vector<Session> people;
  for (int i = 0; i < senders; ++i)
    people.push_back(register_user(server, "busy_" + std::to_string(i)));
  Session reader = register_user(server, "busy_reader");
  Api api(server);
  Json ids = Json::array();
  for (int i = 1; i < senders; ++i) ids.push_back(people[i].id());
  ids.push_back(reader.id());
  Reply created =
      api.post("/v1/communication/conversations",
               {{"kind", "group"}, {"member_user_ids", ids}, {"title", "busy"}}, people[0].token);
  ASSERT_EQ(created.status, 201) << created.raw;
  const std::string path = messages_path(created.body["id"]);

  EventStream steady(server.port(), reader.token);
  ASSERT_EQ(steady.status(), 200);
  auto resuming = std::make_unique<EventStream>(server.port(), reader.token);
  ASSERT_EQ(resuming->status(), 200);
  std::vector<std::thread> sending;
  for (int s = 0; s < senders; ++s)
    sending.emplace_back([&, s] {
      Api client(server);
      for (int i = 0; i < each; ++i) {
        const std::string id = "busy-" + std::to_string(s) + "-" + std::to_string(i);
        EXPECT_EQ(client.post(path, text_message_body(id, id), people[s].token).status, 201);
      }
    });

  const auto read_all = [](EventStream& stream, std::int64_t& last_id,
                           std::multiset<std::string>& got, std::size_t up_to) {
    while (got.size() < up_to) {
      auto event = stream.next();
      if (!event) return false;
      EXPECT_EQ(event->event, "message") << event->data;
      EXPECT_GT(id_of(*event), last_id);
      last_id = id_of(*event);
      got.insert(event->json()["message"]["client_message_id"].get<std::string>());
    }
    return true;
  };
  constexpr std::size_t total = senders * each;
  std::multiset<std::string> resumed_got;
  std::int64_t resumed_last = 0;
  while (resumed_got.size() < total) {
    if (!read_all(*resuming, resumed_last, resumed_got, resumed_got.size() + 7)) break;
    resuming =
        std::make_unique<EventStream>(server.port(), reader.token, std::to_string(resumed_last));
    ASSERT_EQ(resuming->status(), 200);
  }
  std::multiset<std::string> steady_got;
  std::int64_t steady_last = 0;
  read_all(steady, steady_last, steady_got, total);
  for (auto& thread : sending) thread.join();

  std::multiset<std::string> sent;
  for (int s = 0; s < senders; ++s)
    for (int i = 0; i < each; ++i)
      sent.insert("busy-" + std::to_string(s) + "-" + std::to_string(i));
  EXPECT_EQ(steady_got, sent);
  EXPECT_EQ(resumed_got, sent);
  EXPECT_FALSE(steady.next(300ms)) << "more than was sent";
}

INSTANTIATE_TEST_SUITE_P(Pools, BusyGroupTest,
                         ::testing::ValuesIn(std::vector<BusyGroupCase>{{"1"}, {"8"}}),
                         [](const auto& info) {
                           return std::string("Connections") + info.param.db_connections;
                         });

// Identity lookup, contacts, conversations and messages.
#include "kivd_api.h"

#include <gtest/gtest.h>

using namespace kivd_test;

namespace {

// Tests user lookup, contacts, conversations and messages with three accounts, alice, bob and
// carol, on one server process. The suite set-up starts the server and registers the accounts, and
// the tests act as one of them by passing that session's token. Most steps go through two helpers:
// direct opens the conversation of a pair or finds the one it already has, and send posts a text
// into a conversation under a client message id.
class ChatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new KIVServerProcess();
    // Registration needs the running server, so the server comes first. The sessions are held by
    // pointer because they can only be made now, long after static objects are initialised.
    alice = new Session(register_user(*server, "alice"));
    bob = new Session(register_user(*server, "bob_b"));
    carol = new Session(register_user(*server, "carol"));
  }
  static void TearDownTestSuite() {
    delete alice;
    delete bob;
    delete carol;
    delete server;
  }
  static KIVServerProcess* server;
  static Session* alice;
  static Session* bob;
  static Session* carol;

  // Accepts both 201 for a new conversation and 200 for one the pair already had, so a test may
  // call it again for the same two people.
  Json direct(const Session& from, const Session& to) {
    Reply reply = api.post(conversations_path, direct_conversation_body(to), from.token);
    EXPECT_TRUE(reply.status == 200 || reply.status == 201) << reply.raw;
    return reply.body;
  }
  // Returns the reply unchecked, because callers also expect refusals such as 403 and 404.
  Reply send(const Session& from, const std::string& conversation, const std::string& text,
             const std::string& client_id) {
    return api.post(messages_path(conversation), text_message_body(text, client_id), from.token);
  }

  // Made anew for each test along with the fixture object. That happens after the suite set-up, so
  // server is no longer null when it is dereferenced here.
  Api api{*server};
};
KIVServerProcess* ChatTest::server = nullptr;
Session* ChatTest::alice = nullptr;
Session* ChatTest::bob = nullptr;
Session* ChatTest::carol = nullptr;

}  // namespace

TEST_F(ChatTest, LookupByKivId) {
  Reply found = api.get("/v1/identity/users/bob_b", alice->token);
  EXPECT_EQ(found.status, 200);
  // The path names the user by username, while the reply carries the account's id, the value that
  // contacts and conversations take as user_id.
  EXPECT_EQ(found.body["id"], bob->id());
  EXPECT_EQ(found.body["username"], "bob_b");

  Reply missing = api.get("/v1/identity/users/no_such_user", alice->token);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["error"], "user_not_found");
}

TEST_F(ChatTest, ContactsAreAddedOnce) {
  const Json body = {
      {"user_id", carol->id()}, {"alias", ""}, {"favorite", false}, {"blocked", false}};
  EXPECT_EQ(api.post("/v1/communication/contacts", body, bob->token).status, 201);
  // The same body again answers 200 instead of 201 and must not add a second entry, which the list
  // size below confirms.
  Reply again = api.post("/v1/communication/contacts", body, bob->token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["user_id"], carol->id());

  Reply listed = api.get("/v1/communication/contacts", bob->token);
  EXPECT_EQ(listed.body["contacts"].size(), 1u);

  Reply self = api.post("/v1/communication/contacts", {{"user_id", bob->id()}}, bob->token);
  EXPECT_EQ(self.status, 400);
  Reply unknown = api.post("/v1/communication/contacts", {{"user_id", "u_missing"}}, bob->token);
  EXPECT_EQ(unknown.status, 404);
}

// Adding a contact again updates what the body gives and keeps the rest: someone added once can
// be blocked later, and unblocked.
TEST_F(ChatTest, AddingAContactAgainUpdatesIt) {
  // Two accounts of their own, so that blocking does not affect alice, bob and carol in other
  // tests.
  const Session owner = register_user(*server, "dora_d");
  const Session other = register_user(*server, "ed_e");
  const std::string contacts = "/v1/communication/contacts";
  Reply added = api.post(
      contacts,
      {{"user_id", other.id()}, {"alias", " Eddie "}, {"favorite", false}, {"blocked", false}},
      owner.token);
  EXPECT_EQ(added.status, 201);
  EXPECT_EQ(added.body["alias"], "Eddie");
  // The conversation and a first message exist before the block, so the 403 further down can only
  // come from the block.
  const std::string conversation = direct(other, owner)["id"];
  ASSERT_EQ(send(other, conversation, "hi", "before-block").status, 201);

  // Alias and favorite are left out of this body; the alias must still be Eddie afterwards.
  Reply blocked = api.post(contacts, {{"user_id", other.id()}, {"blocked", true}}, owner.token);
  EXPECT_EQ(blocked.status, 200);
  EXPECT_EQ(blocked.body["blocked"], true);
  EXPECT_EQ(blocked.body["alias"], "Eddie");
  // Blocked: no more messages, and no new conversation with the blocker, direct or group.
  EXPECT_EQ(send(other, conversation, "still there?", "after-block").status, 403);
  // The blocked user tries to reach the blocker through a new group instead of the direct
  // conversation.
  Reply group = api.post(
      conversations_path,
      {{"kind", "group"}, {"title", "Sneaky"}, {"member_user_ids", {owner.id()}}}, other.token);
  EXPECT_EQ(group.status, 403);
  EXPECT_EQ(group.body["error"], "blocked");

  Reply favourite = api.post(
      contacts, {{"user_id", other.id()}, {"favorite", true}, {"blocked", false}}, owner.token);
  EXPECT_EQ(favourite.status, 200);
  EXPECT_EQ(favourite.body["favorite"], true);
  EXPECT_EQ(favourite.body["blocked"], false);
  // The old conversation works again once unblocked; it need not be opened anew.
  EXPECT_EQ(send(other, conversation, "thanks", "after-unblock").status, 201);

  Reply listed = api.get(contacts, owner.token);
  ASSERT_EQ(listed.body["contacts"].size(), 1u);
  EXPECT_EQ(listed.body["contacts"][0], favourite.body);
}

// Every text is stored as it was validated, trimmed; one holding U+0000 is refused, alike on
// both backends.
TEST_F(ChatTest, TextsAreStoredTrimmedAndNeverWithNul) {
  const std::string conversation = direct(*alice, *carol)["id"];
  // The comment row of the table needs an existing post to go to.
  const Reply post = api.post("/v1/social/live/posts", {{"body", "a post"}}, alice->token);
  ASSERT_EQ(post.status, 201) << post.raw;
  const std::string comments =
      "/v1/social/posts/" + post.body["id"].get<std::string>() + "/comments";
  // Each row has an endpoint, a body it accepts and the key of the text in it. The same key is
  // used to read the stored text from the reply and to put the bad text into the request.
  const struct {
    std::string path;
    Json body;
    std::string key;
  } texts[] = {
      {messages_path(conversation), text_message_body(" \n hello \t", "trimmed-1"), "body"},
      {comments, {{"body", "  hello\n"}}, "body"},
      {conversations_path,
       {{"kind", "group"}, {"title", " hello "}, {"member_user_ids", {carol->id()}}},
       "title"},
      {"/v1/communication/contacts", {{"user_id", carol->id()}, {"alias", " hello "}}, "alias"},
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.path);
    const Reply stored = api.post(text.path, text.body, alice->token);
    EXPECT_TRUE(stored.status == 200 || stored.status == 201) << stored.raw;
    EXPECT_EQ(stored.body[text.key], "hello");
    Json with_nul = text.body;
    // The length is given because the constructor would otherwise stop at the zero and make "hel".
    // With 6, the string holds three letters, the zero and two more letters.
    with_nul[text.key] = std::string("hel\0lo", 6);
    // The message row repeats its client message id here, and still gets 400 and not the message
    // stored a moment ago: the text is checked before a repeat is answered.
    const Reply refused = api.post(text.path, with_nul, alice->token);
    EXPECT_EQ(refused.status, 400) << refused.raw;
    EXPECT_EQ(refused.body["error"], "invalid_request");
  }
}

TEST_F(ChatTest, DirectConversationIsCreatedOnceForEachPair) {
  Json first = direct(*alice, *bob);
  EXPECT_EQ(first["kind"], "direct");
  EXPECT_EQ(first["title"], "User bob_b");  // titled by the other member
  EXPECT_EQ(first["member_user_ids"].size(), 2u);
  Json again = direct(*alice, *bob);
  // The same conversation whichever side asks, but its title depends on who is asking: alice sees
  // User bob_b, bob sees User alice.
  Json from_other_side = direct(*bob, *alice);
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(from_other_side["id"], first["id"]);
  EXPECT_EQ(from_other_side["title"], "User alice");

  Reply to_self = api.post(conversations_path, direct_conversation_body(*alice), alice->token);
  EXPECT_EQ(to_self.status, 400);
  Reply to_unknown =
      api.post("/v1/communication/conversations",
               {{"kind", "direct"}, {"member_user_ids", {"u_missing"}}}, alice->token);
  EXPECT_EQ(to_unknown.status, 404);
}

TEST_F(ChatTest, MessagesAreNewestFirstInPages) {
  // A new group and not a direct conversation, so that it holds exactly the five messages sent
  // here.
  Json group = api.post("/v1/communication/conversations",
                        {{"kind", "group"},
                         {"member_user_ids", {bob->id(), carol->id()}},
                         {"title", "Paging"}},
                        alice->token)
                   .body;
  ASSERT_EQ(group["kind"], "group");
  const std::string id = group["id"];
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(send(*alice, id, "m" + std::to_string(i), "cid-" + std::to_string(i)).status, 201);

  Reply all = api.get(messages_path(id), bob->token);
  ASSERT_EQ(all.status, 200);
  ASSERT_EQ(all.body["messages"].size(), 5u);
  EXPECT_EQ(all.body["messages"][0]["body"], "m5");
  // An empty cursor means that there is nothing older to fetch.
  EXPECT_EQ(all.body["next_before_id"], "");
  const Json& newest = all.body["messages"][0];
  for (const char* key : {"id", "kind", "body", "conversation_id", "sender_user_id", "created_at"})
    EXPECT_TRUE(newest[key].is_string()) << key;

  std::vector<std::string> bodies;
  std::string before;
  // With a limit of 2 the five messages come as m5 m4, m3 m2 and m1, so three requests are enough.
  // The bound of four ends the loop even if the cursor never becomes empty.
  for (int page = 0; page < 4; ++page) {
    std::string path = "/v1/communication/conversations/" + id + "/messages?limit=2";
    if (!before.empty()) path += "&before_id=" + before;
    Reply reply = api.get(path, carol->token);
    ASSERT_EQ(reply.status, 200) << reply.raw;
    for (const auto& message : reply.body["messages"]) bodies.push_back(message["body"]);
    before = reply.body["next_before_id"];
    if (before.empty()) break;
  }
  // Comparing the joined pages shows a message that was skipped or repeated at a page boundary.
  EXPECT_EQ(bodies, (std::vector<std::string>{"m5", "m4", "m3", "m2", "m1"}));
}

TEST_F(ChatTest, RepeatedClientMessageIdReturnsTheSameMessage) {
  const std::string id = direct(*alice, *carol)["id"];
  Reply first = send(*alice, id, "hello", "6F9619FF-8B86-4011-B42D-00CF4FC964FF");
  // A retry as after a lost reply: same text, same client message id. It must return the first
  // message with 200 and not store another.
  Reply retry = send(*alice, id, "hello", "6F9619FF-8B86-4011-B42D-00CF4FC964FF");
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(retry.status, 200);
  EXPECT_EQ(retry.body["id"], first.body["id"]);
  Reply listed = api.get(messages_path(id), carol->token);
  EXPECT_EQ(listed.body["messages"].size(), 1u);

  struct Case {
    Json body;
    const char* error;
  };
  // A text of nothing but whitespace, a kind other than text, and a body without a client message
  // id.
  const Case refusals[] = {
      {text_message_body("  \n", "a"), "empty_message"},
      {{{"kind", "image"}, {"body", "x"}, {"client_message_id", "b"}}, "unsupported_kind"},
      {{{"kind", "text"}, {"body", "x"}}, "invalid_request"},
  };
  for (const auto& refusal : refusals) {
    Reply reply = api.post(messages_path(id), refusal.body, alice->token);
    EXPECT_EQ(reply.status, 400) << refusal.body;
    EXPECT_EQ(reply.body["error"], refusal.error);
  }
}

TEST_F(ChatTest, OthersConversationsStayPrivate) {
  const std::string id = direct(*alice, *bob)["id"];
  ASSERT_EQ(send(*alice, id, "just for bob", "private-1").status, 201);

  Reply read = api.get(messages_path(id), carol->token);
  // Not 403: the reply to an outsider is the same as for a conversation that does not exist.
  EXPECT_EQ(read.status, 404);
  EXPECT_EQ(read.body["error"], "not_found");
  EXPECT_EQ(send(*carol, id, "let me in", "intruder-1").status, 404);
  // Kept in a variable because the loop below refers into its body; looping over a temporary reply
  // would leave that reference dangling.
  const Reply carols = api.get("/v1/communication/conversations", carol->token);
  for (const auto& conversation : carols.body["conversations"]) {
    EXPECT_NE(conversation["id"], id);
    EXPECT_TRUE(std::find(conversation["member_user_ids"].begin(),
                          conversation["member_user_ids"].end(),
                          carol->id()) != conversation["member_user_ids"].end());
  }

  // The list shows the most recently active conversation first.
  Reply bobs = api.get("/v1/communication/conversations", bob->token);
  // Stops the test on an empty list, before the first element is read.
  ASSERT_FALSE(bobs.body["conversations"].empty());
  // The message alice sent above is the latest activity among bob's conversations, which puts this
  // one first.
  EXPECT_EQ(bobs.body["conversations"][0]["id"], id);
}

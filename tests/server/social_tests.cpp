// Surfaces, feeds, publishing, audiences, likes, saves and comments.
#include "kivd_api.h"

#include <gtest/gtest.h>

#include <set>

using namespace kivd_test;

namespace {

// One server process and two registered accounts serve the whole suite, so a post made by one test
// is still in the feeds that later tests read. A test therefore finds its own posts by id, by a
// search text or at the top of the latest feed, and must not assume that a feed starts out empty.
// Leaving a like, a save or a matching text behind can change what another test sees.
class SocialTest : public ::testing::Test {
 protected:
  // The server has to be running before the two accounts can be registered on it, so it is created
  // first.
  static void SetUpTestSuite() {
    server = new KIVServerProcess();
    author = new Session(register_user(*server, "author"));
    reader = new Session(register_user(*server, "reader"));
  }
  static void TearDownTestSuite() {
    delete author;
    delete reader;
    delete server;
  }
  // Static because gtest builds a new fixture object for each test, while these must last from the
  // first test of the suite to the last.
  static KIVServerProcess* server;
  static Session* author;
  static Session* reader;

  // Hands back the reply without checking its status, so that tests can use it for refused posts
  // as well as accepted ones.
  Reply publish(const Session& who, const std::string& surface, const std::string& body,
                const std::string& audience = "public") {
    return api.post("/v1/social/" + surface + "/posts",
                    {{"body", body}, {"audience", audience}, {"post_type", "post"}}, who.token);
  }
  // `query` goes into the URL as it is, so callers must percent-encode it themselves. The status
  // check is an EXPECT because the ASSERT macros only work in functions that return void; after a
  // failure the body is still returned.
  Json feed(const Session& who, const std::string& surface, const std::string& query) {
    Reply reply = api.get("/v1/social/" + surface + "/feed?" + query, who.token);
    EXPECT_EQ(reply.status, 200) << query << " " << reply.raw;
    return reply.body;
  }
  std::vector<std::string> bodies(const Json& feed) {
    std::vector<std::string> out;
    for (const auto& post : feed["posts"]) out.push_back(post["body"]);
    return out;
  }
  // Looks through a single page of the latest feed, so a post is found only while it is recent
  // enough to be on that page. When it is missing the result is JSON null, which callers can tell
  // apart with is_object().
  Json find_post(const Session& who, const std::string& surface, const std::string& id) {
    const Json page = feed(who, surface, "mode=latest&q=");
    for (const auto& post : page["posts"])
      if (post["id"] == id) return post;
    return nullptr;
  }

  // Made anew with each test object. It dereferences `server`, which works because gtest runs
  // SetUpTestSuite before it builds the first fixture.
  Api api{*server};
};
KIVServerProcess* SocialTest::server = nullptr;
Session* SocialTest::author = nullptr;
Session* SocialTest::reader = nullptr;

// `times` counts units, not bytes: repeat("é", 280) is 560 bytes long in UTF-8. Zero gives an
// empty string.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace

TEST_F(SocialTest, CapabilitiesDeclareBothSurfaces) {
  Reply reply = api.get("/v1/social/capabilities", reader->token);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["surfaces"]["kivlive"]["text_posts"], true);
  EXPECT_EQ(reply.body["surfaces"]["kivplus"]["text_posts"], true);
}

// The cases sit on a limit or one past it: 280 scalars for plus and 10000 for live. Multi-byte
// text at exactly 280 shows that bytes are not what is counted.
TEST_F(SocialTest, LengthLimitsCountUnicodeScalars) {
  struct Case {
    const char* surface;
    std::string body;
    int status;
    const char* error;
  };
  // With the two newlines the fourth body has 279 + 2 = 281 scalars, although trimming would leave
  // 279. The family emoji is three people and two joiners, so 5 + 276 = 281, although a reader
  // sees only 277 characters.
  const Case cases[] = {
      {"plus", repeat("é", 280), 201, ""},  // 560 bytes, 280 scalars
      {"plus", repeat("👍", 280), 201, ""},  // 4 bytes each
      {"plus", repeat("a", 281), 400, "post_too_long"},
      {"plus", repeat("a", 279) + "\n\n", 400, "post_too_long"},  // counted before trimming
      {"plus", "👨‍👩‍👧" + repeat("a", 276), 400,
       "post_too_long"},  // one cluster, five scalars
      {"live", repeat("z", 10000), 201, ""},
      {"live", repeat("z", 10001), 400, "post_too_long"},
      {"live", " \n\t ", 400, "post_empty"},
  };
  for (const auto& c : cases) {
    Reply reply = publish(*author, c.surface, c.body);
    EXPECT_EQ(reply.status, c.status) << c.surface << " " << c.body.size() << " bytes";
    // Accepted rows carry an empty `error`, so the field is compared for refusals only.
    if (c.status != 201) {
      EXPECT_EQ(reply.body["error"], c.error);
    }
  }
  // The text is acceptable on its own, which leaves the audience as the only ground for refusal.
  Reply audience = publish(*author, "live", "hello", "everyone");
  EXPECT_EQ(audience.body["error"], "invalid_audience");
}

TEST_F(SocialTest, PublishedPostAppearsOnItsOwnSurfaceTrimmed) {
  Reply created = publish(*author, "plus", "  hello surface \n");
  ASSERT_EQ(created.status, 201);
  Json plus = feed(*reader, "plus", "mode=latest&q=");
  EXPECT_EQ(plus["surface"], "kivplus");
  // Stops the test here on an empty feed, since the next line takes element 0.
  ASSERT_FALSE(plus["posts"].empty());
  // The latest feed puts the newest post first, so the one just published is at index 0. This
  // holds as long as nothing else publishes to plus between the two calls.
  const Json& newest = plus["posts"][0];
  EXPECT_EQ(newest["body"], "hello surface");
  EXPECT_EQ(newest["author_user_id"], author->id());
  EXPECT_EQ(newest["like_count"], 0);
  EXPECT_EQ(newest["comment_count"], 0);
  EXPECT_EQ(newest["liked"], false);
  EXPECT_EQ(newest["saved"], false);
  for (const auto& post : plus["posts"]) EXPECT_EQ(post["surface"], "kivplus");

  // The other surface is checked by the id of the new post, because the live feed may already hold
  // posts of other tests.
  Json live = feed(*reader, "live", "mode=latest&q=");
  EXPECT_EQ(live["surface"], "kivlive");
  for (const auto& post : live["posts"]) EXPECT_NE(post["id"], created.body["id"]);
}

// Feeds are written text first: whatever a post says comes back exactly, in the feed and in the
// reply to publishing it.
TEST_F(SocialTest, PostTextComesBackAsWritten) {
  // None of these texts begins or ends with white space: publishing trims it, and the exact
  // comparison below would then fail.
  const std::string bodies[] = {
      "plain words",
      "a \"quoted\" word and a back\\slash",
      "two\nlines\tand a tab",
      std::string("control \x01 and \x1f and delete \x7f"),
      "Grüße, 東京, 👨‍👩‍👧 and ✓",
      "</script><b>&amp;</b> {\"json\": [1]}",
  };
  for (const auto& body : bodies) {
    Reply created = publish(*author, "live", body);
    ASSERT_EQ(created.status, 201) << body;
    EXPECT_EQ(created.body["body"], body);
    const Json shown = find_post(*reader, "live", created.body["id"]);
    // find_post gives null for a post that is not on the page, so the test stops before reading a
    // field from it.
    ASSERT_TRUE(shown.is_object()) << body;
    EXPECT_EQ(shown["body"], body);
  }
}

// The result is compared as a complete list, so a search that also matched a post of another test
// would fail as well. Keep the searched words out of other live posts.
TEST_F(SocialTest, SearchDecodesQueryAndIgnoresCase) {
  for (const char* body : {"I write C++ daily", "the formula a&b=c holds", "tagged #tag here",
                           "Schöne GRÜSSE aus Köln", "plain text"})
    ASSERT_EQ(publish(*author, "live", body).status, 201);
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // %2B, %26, %3D and %23 stand for characters that have a meaning of their own in a URL, so each
  // must be decoded before the search. Matching grüße with GRÜSSE takes full case folding, where ß
  // becomes ss; lowering the letters alone would not find it.
  const Case cases[] = {
      {"q=c%2B%2B", {"I write C++ daily"}},
      {"q=a%26b%3Dc", {"the formula a&b=c holds"}},
      {"q=%23tag", {"tagged #tag here"}},
      {"q=gr%C3%BC%C3%9Fe", {"Schöne GRÜSSE aus Köln"}},  // grüße finds GRÜSSE
      {"q=K%C3%96LN", {"Schöne GRÜSSE aus Köln"}},
      {"q=write%20c", {"I write C++ daily"}},
      {"q=nothing%20like%20this", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bodies(feed(*reader, "live", std::string("mode=latest&") + c.query)), c.expected)
        << c.query;
}

TEST_F(SocialTest, LikesAndSavesAreIdempotent) {
  const std::string id = publish(*author, "live", "like me").body["id"];
  const std::string base = "/v1/social/posts/" + id + "/";
  // Each action is sent twice, and the second must succeed like the first without counting again.
  for (int i = 0; i < 2; ++i) {
    Reply liked = api.post(base + "like", Json::object(), reader->token);
    EXPECT_EQ(liked.status, 200);
    EXPECT_EQ(liked.body, Json::object());
    api.post(base + "save", Json::object(), reader->token);
  }
  Json post = find_post(*reader, "live", id);
  EXPECT_EQ(post["like_count"], 1);
  EXPECT_EQ(post["liked"], true);
  EXPECT_EQ(post["saved"], true);
  // `liked` belongs to the viewer, not to the post: the author sees the same post without a like
  // of their own.
  EXPECT_EQ(find_post(*author, "live", id)["liked"], false);
  // Expects exactly one saved post, so no other test may leave a post saved by `reader`.
  EXPECT_EQ(bodies(feed(*reader, "live", "mode=saved&q=")), std::vector<std::string>{"like me"});

  // The second round undoes what is already undone. It must still answer 200, and the count must
  // stay at 0 rather than drop below it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(api.post(base + "unlike", Json::object(), reader->token).status, 200);
    EXPECT_EQ(api.post(base + "unsave", Json::object(), reader->token).status, 200);
  }
  post = find_post(*reader, "live", id);
  EXPECT_EQ(post["like_count"], 0);
  EXPECT_EQ(post["saved"], false);
  EXPECT_TRUE(feed(*reader, "live", "mode=saved&q=")["posts"].empty());

  // A post that does not exist and an action that does not exist on a real post are both answered
  // with 404.
  EXPECT_EQ(api.post("/v1/social/posts/p_missing/like", Json::object(), reader->token).status, 404);
  EXPECT_EQ(api.post(base + "share", Json::object(), reader->token).status, 404);
}

// Each post counts its own likes and comments, whoever gives them.
TEST_F(SocialTest, CountsFollowLikesAndCommentsOfEachPost) {
  const std::string first = publish(*author, "live", "count me").body["id"];
  const std::string second = publish(*author, "live", "and me").body["id"];
  // An ASSERT inside a lambda leaves only the lambda, so after a failed action the test goes on to
  // the next step.
  auto act = [&](const Session& who, const std::string& post, const std::string& action) {
    ASSERT_EQ(api.post("/v1/social/posts/" + post + "/" + action, Json::object(), who.token).status,
              200)
        << action;
  };
  // The likes of `first` go 1, 2, then 1 when the author withdraws and 2 when the author returns;
  // those of `second` go 1, 0. Mixing the two posts and the two users shows up any count that
  // leaks from one to another.
  act(*reader, first, "like");
  act(*author, first, "like");
  act(*reader, second, "like");
  act(*reader, second, "unlike");
  act(*author, first, "unlike");
  act(*author, first, "like");
  ASSERT_EQ(
      api.post("/v1/social/posts/" + first + "/comments", {{"body", "one"}}, reader->token).status,
      201);
  ASSERT_EQ(
      api.post("/v1/social/posts/" + first + "/comments", {{"body", "two"}}, author->token).status,
      201);

  const Json shown_first = find_post(*reader, "live", first);
  EXPECT_EQ(shown_first["like_count"], 2);
  EXPECT_EQ(shown_first["comment_count"], 2);
  // Both comments went to `first`, so `second` must still show none.
  const Json shown_second = find_post(*reader, "live", second);
  EXPECT_EQ(shown_second["like_count"], 0);
  EXPECT_EQ(shown_second["comment_count"], 0);
}

TEST_F(SocialTest, CommentsAreListedInOrderAndCounted) {
  const std::string id = publish(*author, "plus", "comment here").body["id"];
  const std::string path = "/v1/social/posts/" + id + "/comments";
  Reply first = api.post(path, {{"body", "  first  "}}, reader->token);
  ASSERT_EQ(first.status, 201);
  EXPECT_EQ(first.body["body"], "first");  // stored trimmed
  EXPECT_EQ(first.body["user_id"], reader->id());
  EXPECT_TRUE(first.body["id"].is_string());
  ASSERT_EQ(api.post(path, {{"body", "second"}}, author->token).status, 201);

  Reply listed = api.get(path, reader->token);
  // Both comments must be there before elements 0 and 1 are read; the oldest comes first.
  ASSERT_EQ(listed.body["comments"].size(), 2u);
  EXPECT_EQ(listed.body["comments"][0]["id"], first.body["id"]);
  EXPECT_EQ(listed.body["comments"][1]["body"], "second");
  // The count in the feed has to agree with the list. It is read here because the 4000-character
  // comment below adds a third.
  EXPECT_EQ(find_post(*reader, "plus", id)["comment_count"], 2);

  // 4000 characters is the longest comment accepted. A comment of spaces only is refused as empty,
  // since nothing is left after trimming.
  EXPECT_EQ(api.post(path, {{"body", repeat("x", 4000)}}, reader->token).status, 201);
  EXPECT_EQ(api.post(path, {{"body", repeat("x", 4001)}}, reader->token).body["error"],
            "comment_too_long");
  EXPECT_EQ(api.post(path, {{"body", "   "}}, reader->token).body["error"], "comment_empty");
}

// Who sees which audience: the author always; public everyone; followers those who follow the
// author; friends those who follow each other; close friends the author's favourite contacts;
// private nobody else.
TEST_F(SocialTest, AudiencesDecideWhoSeesAPost) {
  // Accounts of its own, so that the follows and the contact made here do not change what the
  // shared author and reader see.
  Session poster = register_user(*server, "poster");
  Session stranger = register_user(*server, "stranger");
  Session follower = register_user(*server, "follower");
  Session friend_ = register_user(*server, "friendly");
  Session close = register_user(*server, "closest");
  auto follow = [&](const Session& who, const Session& whom) {
    ASSERT_EQ(
        api.post("/v1/social/users/" + whom.id() + "/follow", Json::object(), who.token).status,
        200);
  };
  // `follower` follows in one direction only, while `friend_` and `poster` follow each other,
  // which is what separates followers from friends.
  follow(follower, poster);
  follow(friend_, poster);
  follow(poster, friend_);
  // The poster marks `close` as a favourite, and `close` follows nobody. That viewer must
  // therefore see the close friends post but not the followers one.
  ASSERT_EQ(api.post("/v1/communication/contacts", {{"user_id", close.id()}, {"favorite", true}},
                     poster.token)
                .status,
            201);

  std::map<std::string, std::string> post_ids;
  for (const char* audience : {"public", "followers", "friends", "close_friends", "private"})
    post_ids[audience] =
        publish(poster, "live", std::string("for ") + audience, audience).body["id"];

  const std::map<std::string, std::set<std::string>> expected = {
      {"poster", {"public", "followers", "friends", "close_friends", "private"}},
      {"stranger", {"public"}},
      {"follower", {"public", "followers"}},
      {"friendly", {"public", "followers", "friends"}},
      {"closest", {"public", "close_friends"}},
  };
  for (const Session* viewer : {&poster, &stranger, &follower, &friend_, &close}) {
    // The name given to register_user is also the key into `expected`; at() throws if the two stop
    // matching.
    const std::string name = viewer->account["username"];
    std::set<std::string> seen;
    // Every body starts with "for ", so this search keeps other live posts mostly out. It can
    // still match text such as "formula", hence the check of the author below.
    const Json page = feed(*viewer, "live", "mode=latest&q=for");
    for (const auto& post : page["posts"])
      if (post["author_user_id"] == poster.id()) seen.insert(post["audience"]);
    EXPECT_EQ(seen, expected.at(name)) << name;
  }

  // A hidden post cannot be reached by id either.
  const std::string hidden = post_ids["private"];
  EXPECT_EQ(api.get("/v1/social/posts/" + hidden + "/comments", stranger.token).status, 404);
  EXPECT_EQ(
      api.post("/v1/social/posts/" + hidden + "/comments", {{"body", "hi"}}, stranger.token).status,
      404);
  EXPECT_EQ(api.post("/v1/social/posts/" + hidden + "/like", Json::object(), stranger.token).status,
            404);
  // Nor used to page a feed: it is answered exactly as a post that does not exist.
  const Reply unknown_anchor = api.get("/v1/social/live/feed?before_id=p_unknown", stranger.token);
  // The raw replies are compared as well as the status, so even a differently worded error would
  // fail.
  const Reply hidden_anchor = api.get("/v1/social/live/feed?before_id=" + hidden, stranger.token);
  EXPECT_EQ(unknown_anchor.status, 400);
  EXPECT_EQ(hidden_anchor.status, unknown_anchor.status);
  EXPECT_EQ(hidden_anchor.raw, unknown_anchor.raw);
  // The poster can page from the same id, which shows that the refusal above depends on who is
  // asking.
  EXPECT_EQ(api.get("/v1/social/live/feed?before_id=" + hidden, poster.token).status, 200);

  // "following" shows the viewer's own posts and those of people they follow.
  std::set<std::string> authors;
  // `follower` follows only the poster and has published nothing, so a single author is expected
  // however many posts are listed.
  const Json following = feed(follower, "live", "mode=following&q=");
  for (const auto& post : following["posts"]) authors.insert(post["author_user_id"]);
  EXPECT_EQ(authors, std::set<std::string>{poster.id()});
}

TEST_F(SocialTest, FeedRefusesUnknownModesAndSurfaces) {
  EXPECT_EQ(api.get("/v1/social/live/feed?mode=popular&q=", reader->token).body["error"],
            "invalid_mode");
  // Paths use the short name "live", while replies call the surface "kivlive"; the long name is
  // not accepted in a path.
  EXPECT_EQ(api.get("/v1/social/kivlive/feed?mode=latest&q=", reader->token).status, 404);
}

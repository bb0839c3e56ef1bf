// The two text-post surfaces: feeds, publishing, likes, saves, comments and follows.
#include "handlers/accounts.h"
#include "handlers/announcements.h"
#include "handlers/routes.h"
#include "stores/account_store.h"
#include "stores/feed_store.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace kivd {

namespace {

// Requests name a surface by `path`, while the store and the replies use `wire_id`:
// /v1/social/live/feed reads the posts filed under "kivlive".
struct Surface {
  const char* path;     // path segment
  const char* wire_id;  // the name replies carry
  std::size_t max_scalars;
};

// The path segments are repeated as (live|plus) in the route patterns below, so a surface added
// here is announced by capabilities but stays unreachable until those patterns name it too.
constexpr std::array<Surface, 2> surfaces{{{"live", "kivlive", 10000}, {"plus", "kivplus", 280}}};
constexpr std::array<const char*, 5> audiences{"public", "followers", "friends", "close_friends",
                                               "private"};
constexpr std::size_t max_comment_scalars = 4000;
constexpr int feed_page_size = 50;

// Returns a reference into the constexpr table, so callers may keep it. The throw answers a path
// that a route pattern accepts but the table lacks.
const Surface& surface_for_path(const std::string& path) {
  for (const auto& surface : surfaces)
    if (path == surface.path) return surface;
  throw not_found();
}

// A post as feeds and publishing show it.
void write_post(JsonWriter& out, const PostView& post) {
  std::array<char, 32> created_at;
  out.begin_object();
  out.key("id").string(post.id);
  out.key("surface").string(post.surface);
  out.key("author_user_id").string(post.author_user_id);
  out.key("body").string(post.body);
  out.key("audience").string(post.audience);
  out.key("created_at").string(iso8601(post.created_at, created_at));
  out.key("like_count").integer(post.like_count);
  out.key("comment_count").integer(post.comment_count);
  out.key("liked").boolean(post.liked);
  out.key("saved").boolean(post.saved);
  out.key("post_type").string(post.post_type);
  out.end_object();
}

// 404 unless the post exists and the viewer may see it.
void require_visible_post(FeedStore& posts, const std::string& post_id,
                          const std::string& viewer_id) {
  if (!posts.is_visible(post_id, viewer_id)) throw not_found();
}

// A missing mode means latest, but one that is present must match exactly: an empty or capitalised
// value is refused with 400.
FeedMode feed_mode(const Request& request) {
  if (!request.has_param("mode")) return FeedMode::latest;
  const std::string mode = request.get_param_value("mode");
  if (mode == "latest") return FeedMode::latest;
  if (mode == "following") return FeedMode::following;
  if (mode == "saved") return FeedMode::saved;
  throw bad_request("invalid_mode");
}

// Checks what it can from the request alone, then takes a connection, resolves the paging anchor
// and writes each row into the reply text as the store hands it over, without a list of posts in
// between.
void feed(const SocialContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const Surface& surface = surface_for_path(path_part(request, 1));
  const FeedMode mode = feed_mode(request);
  const std::string query_text = text::trim(request.get_param_value("q"));
  if (text::scalar_count(query_text) > 200) throw bad_request("invalid_query");
  const std::string before_id = request.get_param_value("before_id");

  auto connection = context.db.acquire();
  FeedStore posts(*connection);
  // One more than a page: whether another page follows.
  FeedQuery page{.viewer_id = me.id,
                 .surface = surface.wire_id,
                 .mode = mode,
                 .search_text = query_text,
                 .limit = feed_page_size + 1};
  if (!before_id.empty()) {
    // A post the reader may not see is answered as one that does not exist.
    const auto anchor = posts.position_if_visible(before_id, me.id);
    if (!anchor) throw bad_request("invalid_before_id");
    page.below = *anchor;
  }

  JsonWriter out(16 * 1024);
  out.begin_object().key("surface").string(surface.wire_id).key("posts").begin_array();
  int written = 0;
  std::string last_id;
  std::string next_before_id;
  // With 51 rows, the first 50 are written and the 51st only moves the 50th's id into
  // next_before_id; with exactly 50 that branch never runs and next_before_id stays empty, which
  // tells the client that no page follows.
  posts.each_post_of_page(page, [&](const PostView& post) {
    if (written == feed_page_size) {
      // Moving last_id away works because the limit of one row past the page lets this branch run
      // at most once; a larger limit would overwrite the cursor with a moved-from string.
      next_before_id = std::move(last_id);
      return;
    }
    write_post(out, post);
    last_id = post.id;
    ++written;
  });
  out.end_array().key("next_before_id").string(next_before_id).end_object();
  send_json_text(response, out.take());
}

// Validates the whole body first, adds the post and its announcement in one transaction, then
// reads the post back as its author sees it, so the reply has the same fields as a feed entry.
void publish(const SocialContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const Surface& surface = surface_for_path(path_part(request, 1));
  const RequestBody body(request);
  const std::string post_body = body.text("body");
  const std::string audience = body.optional_text("audience", "public");
  const std::string post_type = body.optional_text("post_type", "post");
  const std::string trimmed = text::trim(post_body);
  if (trimmed.empty()) throw bad_request("post_empty");
  // Counts the body as sent, blanks around it included, although the trimmed text is what gets
  // stored: on plus, 275 letters followed by 6 spaces make 281 and are refused.
  if (text::scalar_count(post_body) > surface.max_scalars)
    throw bad_request("post_too_long", "At most " + std::to_string(surface.max_scalars) +
                                           " characters on this surface.");
  if (std::find(audiences.begin(), audiences.end(), audience) == audiences.end())
    throw bad_request("invalid_audience");
  if (post_type != "post") throw bad_request("invalid_post_type");

  const std::string post_id = random_id("p");
  auto connection = context.db.acquire();
  FeedStore posts(*connection);
  in_transaction(context, *connection, [&](Announcements& announcements) {
    // Has to come before the announcement: followers_who_may_see works from the post's id, so it
    // needs the row that this transaction has just added.
    posts.add_post({post_id, surface.wire_id, me.id, trimmed, audience, post_type, now_ms()});
    // Followers who may see it hear of it.
    announcements.add("post", Json{{"surface", surface.wire_id}, {"post_id", post_id}},
                      posts.followers_who_may_see(post_id));
    return true;
  });
  JsonWriter post;
  if (!posts.visit_post(post_id, me.id,
                        [&](const PostView& created) { write_post(post, created); }))
    throw std::runtime_error("a post just published is gone");
  send_json_text(response, post.take(), 201);
}

// like, unlike, save, unsave: each is idempotent.
void post_action(const SocialContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string post_id = path_part(request, 1);
  const std::string action = path_part(request, 2);
  // Turning the word into a Mark here refuses an unknown action before a connection is taken, and
  // leaves the transaction a closed set of cases.
  enum class Mark { like, unlike, save, unsave };
  Mark mark;
  if (action == "like")
    mark = Mark::like;
  else if (action == "unlike")
    mark = Mark::unlike;
  else if (action == "save")
    mark = Mark::save;
  else if (action == "unsave")
    mark = Mark::unsave;
  else
    throw not_found();
  auto connection = context.db.acquire();
  FeedStore posts(*connection);
  in_transaction(*connection, [&] {
    // The check shares the transaction with the change. It covers the removals too, so unlike on a
    // post that has since been hidden from the viewer answers 404.
    require_visible_post(posts, post_id, me.id);
    // The lambda's return type is deduced from these returns, so all four store calls must agree
    // on it; the result itself is dropped, and the reply is {} whether or not anything changed.
    switch (mark) {
      case Mark::like:
        return posts.like(post_id, me.id, now_ms());
      case Mark::unlike:
        return posts.unlike(post_id, me.id);
      case Mark::save:
        return posts.save(post_id, me.id, now_ms());
      case Mark::unsave:
        return posts.unsave(post_id, me.id);
    }
  });
  send_json(response, Json::object());
}

// Shared by the list, the reply to a new comment and the announcement to the post's author, so a
// change of fields here reaches all three.
Json comment_json(const CommentRecord& comment) {
  return Json{{"id", comment.id},
              {"user_id", comment.user_id},
              {"body", comment.body},
              {"post_id", comment.post_id},
              {"created_at", iso8601(comment.created_at)}};
}

void list_comments(const SocialContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string post_id = path_part(request, 1);
  auto connection = context.db.acquire();
  FeedStore posts(*connection);
  // Checked before reading, so that a hidden post answers 404 while a visible one without comments
  // answers an empty array.
  require_visible_post(posts, post_id, me.id);
  // Others decide how many comments a post gets: the reply holds the most recent, oldest first.
  Json comments = Json::array();
  for (const auto& comment : posts.recent_comments(post_id, context.options.max_listed))
    comments.push_back(comment_json(comment));
  send_json(response, Json{{"comments", comments}});
}

void add_comment(const SocialContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string post_id = path_part(request, 1);
  const RequestBody body(request);
  const std::string sent_body = body.text("body");
  // Stored as validated: trimmed.
  const std::string comment_body = text::trim(sent_body);
  if (comment_body.empty()) throw bad_request("comment_empty");
  if (text::scalar_count(sent_body) > max_comment_scalars) throw bad_request("comment_too_long");

  const std::string comment_id = random_id("k");
  auto connection = context.db.acquire();
  // The key makes the limit one per user. It comes after the body checks, so a malformed comment
  // is refused without using up the allowance, and before the transaction, so an attempt on a post
  // the user can't see still counts.
  count_or_refuse(context.comments, *connection, "comments:" + me.id, response,
                  "Too many comments; try again later.");
  FeedStore posts(*connection);
  const Json comment = in_transaction(context, *connection, [&](Announcements& announcements) {
    require_visible_post(posts, post_id, me.id);
    posts.add_comment({comment_id, post_id, me.id, comment_body, now_ms()});
    // Both are there: the post was visible and the comment is this transaction's.
    const PostOrigin origin = posts.origin_of(post_id).value();
    // The comment is read back rather than built from the inputs, so the reply and the
    // announcement carry the row as stored, its time included.
    Json made = comment_json(posts.comment(comment_id).value());
    // Only the post's author hears of it, and not of their own comments.
    if (origin.author_user_id != me.id)
      announcements.add("comment",
                        Json{{"post_id", post_id}, {"surface", origin.surface}, {"comment", made}},
                        {origin.author_user_id});
    return made;
  });
  send_json(response, comment, 201);
}

// Serves both follow and unfollow: for either one, naming oneself is refused and the other account
// must exist.
void follow(const SocialContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string user_id = path_part(request, 1);
  // Any word other than "follow" counts as unfollow here, so the route pattern has to keep other
  // words out.
  const bool start = path_part(request, 2) == "follow";
  if (user_id == me.id) throw bad_request("invalid_follow");
  auto connection = context.db.acquire();
  in_transaction(*connection, [&] {
    if (!AccountStore(*connection).exists(user_id)) throw ApiError(404, "user_not_found");
    FeedStore posts(*connection);
    if (start)
      posts.follow(me.id, user_id, now_ms());
    else
      posts.unfollow(me.id, user_id);
  });
  send_json(response, Json::object());
}

}  // namespace

// The handlers outlive this call, and make_router passes a temporary context, so each lambda that
// needs it captures a copy; a reference would dangle.
void add_social_routes(Router& router, const SocialContext& context) {
  // Answers from the surfaces table alone, without authenticate or a connection. Json keeps
  // insertion order, so "kivlive" with max_length 10000 comes before "kivplus" with 280.
  router.get("/v1/social/capabilities", guarded([](const auto&, auto& response) {
               Json declared = Json::object();
               for (const auto& surface : surfaces)
                 declared[surface.wire_id] =
                     Json{{"text_posts", true}, {"max_length", surface.max_scalars}};
               send_json(response, Json{{"surfaces", declared}});
             }));
  router.get(R"(/v1/social/(live|plus)/feed)",
             guarded([context](const auto& request, auto& response) {
               feed(context, request, response);
             }));
  router.post(R"(/v1/social/(live|plus)/posts)",
              guarded([context](const auto& request, auto& response) {
                publish(context, request, response);
              }));
  // Capture 1 is the post id and capture 2 the action, the indexes post_action reads with
  // path_part. An action added to this pattern needs its branch there, or it is answered 404.
  router.post(R"(/v1/social/posts/([A-Za-z0-9_-]+)/(like|unlike|save|unsave))",
              guarded([context](const auto& request, auto& response) {
                post_action(context, request, response);
              }));
  router.get(R"(/v1/social/posts/([A-Za-z0-9_-]+)/comments)",
             guarded([context](const auto& request, auto& response) {
               list_comments(context, request, response);
             }));
  router.post(R"(/v1/social/posts/([A-Za-z0-9_-]+)/comments)",
              guarded([context](const auto& request, auto& response) {
                add_comment(context, request, response);
              }));
  router.post(R"(/v1/social/users/([A-Za-z0-9_-]+)/(follow|unfollow))",
              guarded([context](const auto& request, auto& response) {
                follow(context, request, response);
              }));
}

}  // namespace kivd

// The two text-post surfaces: feeds, publishing, likes, saves, comments and follows.
#include "handlers/accounts.h"
#include "handlers/announcements.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "handlers/routes.h"
#include "support/text.h"

#include <algorithm>
#include <array>

namespace kivd {

namespace {

struct Surface {
  const char* path;     // path segment
  const char* wire_id;  // the name replies carry
  std::size_t max_scalars;
};

constexpr std::array<Surface, 2> surfaces{{{"live", "kivlive", 10000}, {"plus", "kivplus", 280}}};
constexpr std::array<const char*, 5> audiences{"public", "followers", "friends", "close_friends",
                                               "private"};
constexpr std::size_t max_comment_scalars = 4000;
constexpr int feed_page_size = 50;

const Surface& surface_for_path(const std::string& path) {
  for (const auto& surface : surfaces)
    if (path == surface.path) return surface;
  throw not_found();
}

// Who may see post p (author p.author_user_id, audience p.audience) when `viewer` (an SQL
// expression) is the viewer: the author always; nobody the author has blocked; otherwise by
// audience. Friends follow each other; close friends are the author's favourite contacts. The
// feed and the post events both ask this, so they never disagree.
#define KIVD_VISIBLE_TO(viewer)                                                                   \
  "(p.author_user_id = " viewer                                                                   \
  " OR (NOT EXISTS (SELECT 1 FROM contacts b WHERE b.owner_id = "                                 \
  "p.author_user_id AND b.user_id = " viewer                                                      \
  " AND b.blocked = 1) AND ("                                                                     \
  " p.audience = 'public'"                                                                        \
  " OR (p.audience = 'followers' AND EXISTS (SELECT 1 FROM follows f WHERE f.follower_id "        \
  "= " viewer                                                                                     \
  " AND f.followee_id = p.author_user_id))"                                                       \
  " OR (p.audience = 'friends' AND EXISTS (SELECT 1 FROM follows f WHERE f.follower_id = " viewer \
  " AND f.followee_id = p.author_user_id) AND EXISTS (SELECT 1 FROM follows g WHERE "             \
  "     g.follower_id = p.author_user_id AND g.followee_id = " viewer                             \
  "))"                                                                                            \
  " OR (p.audience = 'close_friends' AND EXISTS (SELECT 1 FROM contacts c WHERE c.owner_id = "    \
  "     p.author_user_id AND c.user_id = " viewer " AND c.favorite = 1)))))"
#define KIVD_VISIBLE_TO_VIEWER KIVD_VISIBLE_TO("?1")

#define KIVD_POST_COLUMNS                                                               \
  "p.id, p.surface, p.author_user_id, p.body, p.audience, p.created_at, p.like_count, " \
  "p.comment_count, "                                                                   \
  "EXISTS (SELECT 1 FROM post_likes l WHERE l.post_id = p.id AND l.user_id = ?1), "     \
  "EXISTS (SELECT 1 FROM post_saves s WHERE s.post_id = p.id AND s.user_id = ?1), p.post_type"

// A page of a feed: ?1 viewer, ?2 surface, ?3 folded search text ('' for all), ?4 mode,
// (?5, ?7) the (created_at, seq) to start below, ?6 the page size. `position` finds ?3 in the
// folded body: the one word the backends spell differently.
#define KIVD_FEED(position)                                                     \
  "SELECT " KIVD_POST_COLUMNS                                                   \
  " FROM posts p WHERE p.surface = ?2 "                                         \
  "AND (p.created_at, p.seq) < (?5, ?7) "                                       \
  "AND (?3 = '' OR " position                                                   \
  " > 0) "                                                                      \
  "AND (?4 <> 'following' OR p.author_user_id = ?1 OR EXISTS (SELECT 1 FROM "   \
  "follows f WHERE f.follower_id = ?1 AND f.followee_id = p.author_user_id)) "  \
  "AND (?4 <> 'saved' OR EXISTS (SELECT 1 FROM post_saves s WHERE s.post_id = " \
  "p.id AND s.user_id = ?1)) AND " KIVD_VISIBLE_TO_VIEWER                       \
  " ORDER BY p.created_at DESC, p.seq DESC LIMIT ?6"

// A post as feeds and publishing show it, from a row of KIVD_POST_COLUMNS.
void write_post(JsonWriter& out, const Statement& row) {
  std::array<char, 32> created_at;
  out.begin_object();
  out.key("id").string(row.view(0));
  out.key("surface").string(row.view(1));
  out.key("author_user_id").string(row.view(2));
  out.key("body").string(row.view(3));
  out.key("audience").string(row.view(4));
  out.key("created_at").string(iso8601(row.integer(5), created_at));
  out.key("like_count").integer(row.integer(6));
  out.key("comment_count").integer(row.integer(7));
  out.key("liked").boolean(row.integer(8) != 0);
  out.key("saved").boolean(row.integer(9) != 0);
  out.key("post_type").string(row.view(10));
  out.end_object();
}

// 404 unless the post exists and the viewer may see it.
void require_visible_post(Connection& connection, const std::string& post_id,
                          const std::string& viewer_id) {
  Statement query(connection, "SELECT 1 FROM posts p WHERE p.id = ?2 AND " KIVD_VISIBLE_TO_VIEWER);
  query.bind_all(viewer_id, post_id);
  if (!query.step()) throw not_found();
}

void feed(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const Surface& surface = surface_for_path(path_part(request, 1));
  const std::string mode = request.has_param("mode") ? request.get_param_value("mode") : "latest";
  if (mode != "latest" && mode != "following" && mode != "saved") throw bad_request("invalid_mode");
  const std::string query_text = text::trim(request.get_param_value("q"));
  if (text::scalar_count(query_text) > 200) throw bad_request("invalid_query");
  const std::string before_id = request.get_param_value("before_id");

  auto connection = context.db.acquire();
  // Newest first by creation time; the sequence number breaks ties and anchors pages.
  std::int64_t before_time = INT64_MAX;
  std::int64_t before_seq = INT64_MAX;
  if (!before_id.empty()) {
    // A post the reader may not see is answered as one that does not exist.
    Statement anchor(
        *connection,
        "SELECT p.created_at, p.seq FROM posts p WHERE p.id = ?2 AND " KIVD_VISIBLE_TO_VIEWER);
    anchor.bind_all(me.id, before_id);
    if (!anchor.step()) throw bad_request("invalid_before_id");
    before_time = anchor.integer(0);
    before_seq = anchor.integer(1);
  }

  Statement query(*connection,
                  Sql{KIVD_FEED("instr(p.body_key, ?3)"), KIVD_FEED("strpos(p.body_key, ?3)")});
  query.bind_all(me.id, surface.wire_id, text::search_key(query_text), mode, before_time,
                 feed_page_size + 1, before_seq);
  JsonWriter out(16 * 1024);
  out.begin_object().key("surface").string(surface.wire_id).key("posts").begin_array();
  int written = 0;
  std::string last_id;
  std::string next_before_id;
  while (query.step()) {
    if (written == feed_page_size) {
      next_before_id = std::move(last_id);
      break;
    }
    write_post(out, query);
    last_id = query.view(0);
    ++written;
  }
  out.end_array().key("next_before_id").string(next_before_id).end_object();
  send_json_text(response, out.take());
}

void publish(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const Surface& surface = surface_for_path(path_part(request, 1));
  const RequestBody body(request);
  const std::string post_body = body.text("body");
  const std::string audience = body.optional_text("audience", "public");
  const std::string post_type = body.optional_text("post_type", "post");
  const std::string trimmed = text::trim(post_body);
  if (trimmed.empty()) throw bad_request("post_empty");
  if (text::scalar_count(post_body) > surface.max_scalars)
    throw bad_request("post_too_long", "At most " + std::to_string(surface.max_scalars) +
                                           " characters on this surface.");
  if (std::find(audiences.begin(), audiences.end(), audience) == audiences.end())
    throw bad_request("invalid_audience");
  if (post_type != "post") throw bad_request("invalid_post_type");

  const std::string post_id = random_id("p");
  auto connection = context.db.acquire();
  in_transaction(context, *connection, [&](Announcements& announcements) {
    Statement(*connection,
              "INSERT INTO posts (id, surface, author_user_id, body, audience, post_type, "
              "created_at, body_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind_all(post_id, surface.wire_id, me.id, trimmed, audience, post_type, now_ms(),
                  text::search_key(trimmed))
        .run();
    // Followers who may see it hear of it (r, not f: the visibility test has its own f).
    std::vector<std::string> readers;
    {
      Statement query(*connection,
                      "SELECT r.follower_id FROM follows r JOIN posts p ON p.author_user_id = "
                      "r.followee_id WHERE p.id = ?1 AND " KIVD_VISIBLE_TO("r.follower_id"));
      query.bind(1, post_id);
      while (query.step()) readers.push_back(query.text(0));
    }
    announcements.add("post", Json{{"surface", surface.wire_id}, {"post_id", post_id}},
                      std::move(readers));
    return true;
  });
  JsonWriter post;
  {
    Statement created(*connection, "SELECT " KIVD_POST_COLUMNS " FROM posts p WHERE p.id = ?2");
    created.bind_all(me.id, post_id);
    created.step();
    write_post(post, created);
  }
  send_json_text(response, post.take(), 201);
}

// like, unlike, save, unsave: each is idempotent.
void post_action(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string post_id = path_part(request, 1);
  const std::string action = path_part(request, 2);
  const char* sql = nullptr;
  if (action == "like")
    sql =
        "INSERT INTO post_likes (post_id, user_id, created_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT DO NOTHING";
  else if (action == "unlike")
    sql = "DELETE FROM post_likes WHERE post_id = ?1 AND user_id = ?2 AND ?3 IS NOT NULL";
  else if (action == "save")
    sql =
        "INSERT INTO post_saves (post_id, user_id, created_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT DO NOTHING";
  else if (action == "unsave")
    sql = "DELETE FROM post_saves WHERE post_id = ?1 AND user_id = ?2 AND ?3 IS NOT NULL";
  else
    throw not_found();
  auto connection = context.db.acquire();
  in_transaction(*connection, [&] {
    require_visible_post(*connection, post_id, me.id);
    Statement(*connection, sql).bind_all(post_id, me.id, now_ms()).run();
  });
  send_json(response, Json::object());
}

Json comment_json(const Statement& row) {
  return Json{{"id", row.text(0)},
              {"user_id", row.text(1)},
              {"body", row.text(2)},
              {"post_id", row.text(3)},
              {"created_at", iso8601(row.integer(4))}};
}

void list_comments(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string post_id = path_part(request, 1);
  auto connection = context.db.acquire();
  require_visible_post(*connection, post_id, me.id);
  // Others decide how many comments a post gets: the reply holds the most recent, oldest first.
  Statement query(*connection,
                  "SELECT id, user_id, body, post_id, created_at FROM (SELECT id, user_id, body, "
                  "post_id, created_at, seq FROM comments WHERE post_id = ?1 ORDER BY seq DESC "
                  "LIMIT ?2) newest ORDER BY seq");
  query.bind_all(post_id, context.options.max_listed);
  Json comments = Json::array();
  while (query.step()) comments.push_back(comment_json(query));
  send_json(response, Json{{"comments", comments}});
}

void add_comment(Context& context, const Request& request, Response& response) {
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
  count_or_refuse(context.comments, *connection, "comments:" + me.id, response,
                  "Too many comments; try again later.");
  std::string author_id;
  std::string surface;
  const Json comment = in_transaction(context, *connection, [&](Announcements& announcements) {
    require_visible_post(*connection, post_id, me.id);
    {
      Statement insert(*connection,
                       "INSERT INTO comments (id, post_id, user_id, body, created_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)");
      insert.bind_all(comment_id, post_id, me.id, comment_body, now_ms()).run();
    }
    {
      Statement post(*connection, "SELECT author_user_id, surface FROM posts WHERE id = ?1");
      post.bind(1, post_id);
      post.step();
      author_id = post.text(0);
      surface = post.text(1);
    }
    Statement created(*connection,
                      "SELECT id, user_id, body, post_id, created_at FROM comments WHERE id = ?1");
    created.bind(1, comment_id);
    created.step();
    Json made = comment_json(created);
    // Only the post's author hears of it, and not of their own comments.
    if (author_id != me.id)
      announcements.add("comment",
                        Json{{"post_id", post_id}, {"surface", surface}, {"comment", made}},
                        {author_id});
    return made;
  });
  send_json(response, comment, 201);
}

void follow(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string user_id = path_part(request, 1);
  const bool start = path_part(request, 2) == "follow";
  if (user_id == me.id) throw bad_request("invalid_follow");
  auto connection = context.db.acquire();
  in_transaction(*connection, [&] {
    if (!find_account_by_id(*connection, user_id)) throw ApiError(404, "user_not_found");
    Statement(*connection, start
                               ? "INSERT INTO follows (follower_id, followee_id, created_at) "
                                 "VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING"
                               : "DELETE FROM follows WHERE follower_id = ?1 AND followee_id = ?2 "
                                 "AND ?3 IS NOT NULL")
        .bind_all(me.id, user_id, now_ms())
        .run();
  });
  send_json(response, Json::object());
}

}  // namespace

void add_social_routes(Router& router, Context& context) {
  router.get("/v1/social/capabilities", guarded([](const auto&, auto& response) {
               Json declared = Json::object();
               for (const auto& surface : surfaces)
                 declared[surface.wire_id] =
                     Json{{"text_posts", true}, {"max_length", surface.max_scalars}};
               send_json(response, Json{{"surfaces", declared}});
             }));
  router.get(R"(/v1/social/(live|plus)/feed)",
             guarded([&context](const auto& request, auto& response) {
               feed(context, request, response);
             }));
  router.post(R"(/v1/social/(live|plus)/posts)",
              guarded([&context](const auto& request, auto& response) {
                publish(context, request, response);
              }));
  router.post(R"(/v1/social/posts/([A-Za-z0-9_-]+)/(like|unlike|save|unsave))",
              guarded([&context](const auto& request, auto& response) {
                post_action(context, request, response);
              }));
  router.get(R"(/v1/social/posts/([A-Za-z0-9_-]+)/comments)",
             guarded([&context](const auto& request, auto& response) {
               list_comments(context, request, response);
             }));
  router.post(R"(/v1/social/posts/([A-Za-z0-9_-]+)/comments)",
              guarded([&context](const auto& request, auto& response) {
                add_comment(context, request, response);
              }));
  router.post(R"(/v1/social/users/([A-Za-z0-9_-]+)/(follow|unfollow))",
              guarded([&context](const auto& request, auto& response) {
                follow(context, request, response);
              }));
}

}  // namespace kivd

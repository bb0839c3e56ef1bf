/*
 * Reads and writes posts, their likes, saves and comments, and the follow relation, through SQL on
 * a connection the caller owns. The statements are put together from shared macros: one visibility
 * condition serves feed pages, single-post checks and the choice of followers, and one column list
 * serves both ways of reading posts. Statements that ask on behalf of a single viewer take that
 * viewer's id as ?1. Posts are handed to a visitor while their statement is still on the row; the
 * other reads return copies. Search works only because a post's body and the searched text are
 * folded by the same function.
 */
#include "stores/feed_store.h"

#include "support/text.h"

// Whether `viewer` (an SQL expression) may see post p: the rule in feed_store.h.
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
// For statements about one viewer, whose id must then be bound as ?1. Blocking counts in one
// direction: the author's block hides the post, a viewer's block of the author is not looked at.
#define KIVD_VISIBLE_TO_VIEWER KIVD_VISIBLE_TO("?1")

// A post p as viewer ?1 sees it; read_post() reads them.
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

// The order is shared by read_comment's indexes and add_comment's bound values: a column added or
// moved here has to change in both.
#define KIVD_COMMENT_COLUMNS "id, post_id, user_id, body, created_at"

namespace kivd {

namespace {

// The indexes follow KIVD_POST_COLUMNS, where 8 and 9 are the two EXISTS tests about the viewer.
PostView read_post(const Statement& row) {
  return PostView{row.view(0),         row.view(1),         row.view(2),    row.view(3),
                  row.view(4),         row.integer(5),      row.integer(6), row.integer(7),
                  row.integer(8) != 0, row.integer(9) != 0, row.view(10)};
}

// Takes owned strings, unlike read_post, so a record may outlive the statement it came from.
CommentRecord read_comment(const Statement& row) {
  return CommentRecord{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4)};
}

// The mode as the feed's statement names it.
const char* mode_name(FeedMode mode) {
  // The feed's SQL compares the mode with 'following' and 'saved' only; any other name switches
  // both filters off.
  switch (mode) {
    case FeedMode::following:
      return "following";
    case FeedMode::saved:
      return "saved";
    case FeedMode::latest:
      break;
  }
  return "latest";
}

}  // namespace

// The two spellings differ in the search function: instr for SQLite, strpos for PostgreSQL. The
// position is compared as a pair and strictly: below (1000, 7), a post at (1000, 6) or (999, 50)
// is on the page, the one at (1000, 7) is not. The visitor runs between steps of the open
// statement.
void FeedStore::each_post_of_page(const FeedQuery& query, const PostVisitor& visit) {
  Statement page(connection_,
                 Sql{KIVD_FEED("instr(p.body_key, ?3)"), KIVD_FEED("strpos(p.body_key, ?3)")});
  // Values go by parameter number, not by their place in the SQL: the limit is ?6, and the second
  // half of the position comes after it as ?7.
  page.bind_all(query.viewer_id, query.surface, text::search_key(query.search_text),
                mode_name(query.mode), query.below.created_at, query.limit, query.below.seq);
  while (page.step()) visit(read_post(page));
}

// A post that does not exist and one the viewer may not see both give nullopt. Used as a query's
// `below`, the result starts the page just after this post.
std::optional<FeedPosition> FeedStore::position_if_visible(const std::string& post_id,
                                                           const std::string& viewer_id) {
  Statement anchor(
      connection_,
      "SELECT p.created_at, p.seq FROM posts p WHERE p.id = ?2 AND " KIVD_VISIBLE_TO_VIEWER);
  anchor.bind_all(viewer_id, post_id);
  if (!anchor.step()) return std::nullopt;
  return FeedPosition{anchor.integer(0), anchor.integer(1)};
}

bool FeedStore::is_visible(const std::string& post_id, const std::string& viewer_id) {
  // No row comes back for an unknown post either, so false does not tell hidden from missing.
  Statement query(connection_, "SELECT 1 FROM posts p WHERE p.id = ?2 AND " KIVD_VISIBLE_TO_VIEWER);
  query.bind_all(viewer_id, post_id);
  return query.step();
}

bool FeedStore::visit_post(const std::string& post_id, const std::string& viewer_id,
                           const PostVisitor& visit) {
  // The viewer is bound here only for the liked and saved flags; is_visible answers whether they
  // may see the post.
  Statement query(connection_, "SELECT " KIVD_POST_COLUMNS " FROM posts p WHERE p.id = ?2");
  query.bind_all(viewer_id, post_id);
  if (!query.step()) return false;
  visit(read_post(query));
  return true;
}

std::optional<PostOrigin> FeedStore::origin_of(const std::string& post_id) {
  Statement query(connection_, "SELECT author_user_id, surface FROM posts WHERE id = ?1");
  query.bind(1, post_id);
  if (!query.step()) return std::nullopt;
  return PostOrigin{query.text(0), query.text(1)};
}

// The search reads body_key alone: a body changed without its key would still be found by its old
// words.
void FeedStore::add_post(const NewPost& post) {
  // body_key: the body folded for search.
  Statement(connection_,
            "INSERT INTO posts (id, surface, author_user_id, body, audience, post_type, "
            "created_at, body_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind_all(post.id, post.surface, post.author_user_id, post.body, post.audience,
                post.post_type, post.created_at, text::search_key(post.body))
      .run();
}

// Each follower's own id takes the viewer's place in the rule, which leaves ?1 for the post. If B
// and C follow the author, who follows only B back, a 'friends' post gives just B. A close friend
// who does not follow the author is not listed. The order is unspecified.
std::vector<std::string> FeedStore::followers_who_may_see(const std::string& post_id) {
  // r, not f: the visibility test has its own f.
  Statement query(connection_,
                  "SELECT r.follower_id FROM follows r JOIN posts p ON p.author_user_id = "
                  "r.followee_id WHERE p.id = ?1 AND " KIVD_VISIBLE_TO("r.follower_id"));
  query.bind(1, post_id);
  std::vector<std::string> readers;
  while (query.step()) readers.push_back(query.text(0));
  return readers;
}

// A repeated like leaves the first row as it was, with its original time.
void FeedStore::like(const std::string& post_id, const std::string& user_id, std::int64_t now) {
  Statement(connection_,
            "INSERT INTO post_likes (post_id, user_id, created_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT DO NOTHING")
      .bind_all(post_id, user_id, now)
      .run();
}

// Deleting a row that is not there succeeds, which makes a repeated call harmless.
void FeedStore::unlike(const std::string& post_id, const std::string& user_id) {
  Statement(connection_, "DELETE FROM post_likes WHERE post_id = ?1 AND user_id = ?2")
      .bind_all(post_id, user_id)
      .run();
}

// The time of saving does not order the 'saved' feed, which goes by the posts' own creation times.
void FeedStore::save(const std::string& post_id, const std::string& user_id, std::int64_t now) {
  Statement(connection_,
            "INSERT INTO post_saves (post_id, user_id, created_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT DO NOTHING")
      .bind_all(post_id, user_id, now)
      .run();
}

void FeedStore::unsave(const std::string& post_id, const std::string& user_id) {
  Statement(connection_, "DELETE FROM post_saves WHERE post_id = ?1 AND user_id = ?2")
      .bind_all(post_id, user_id)
      .run();
}

// With no ON CONFLICT clause, a broken constraint is an error here, not passed over as with likes
// and follows.
void FeedStore::add_comment(const CommentRecord& comment) {
  Statement(connection_,
            "INSERT INTO comments (" KIVD_COMMENT_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind_all(comment.id, comment.post_id, comment.user_id, comment.body, comment.created_at)
      .run();
}

std::optional<CommentRecord> FeedStore::comment(const std::string& comment_id) {
  Statement query(connection_, "SELECT " KIVD_COMMENT_COLUMNS " FROM comments WHERE id = ?1");
  query.bind(1, comment_id);
  if (!query.step()) return std::nullopt;
  return read_comment(query);
}

// The inner query picks the newest, the outer one turns them round: of seq 1 to 5 with a limit of
// 2 it takes 5 and 4, then returns 4 and 5. The inner query selects seq only so that the outer one
// can sort by it.
std::vector<CommentRecord> FeedStore::recent_comments(const std::string& post_id, int limit) {
  Statement query(connection_,
                  "SELECT " KIVD_COMMENT_COLUMNS " FROM (SELECT " KIVD_COMMENT_COLUMNS
                  ", seq FROM comments WHERE post_id = ?1 ORDER BY seq DESC LIMIT ?2) newest "
                  "ORDER BY seq");
  query.bind_all(post_id, limit);
  std::vector<CommentRecord> comments;
  while (query.step()) comments.push_back(read_comment(query));
  return comments;
}

// One row is one direction. Posts for 'friends' need both rows, so following back opens such posts
// to both people at once.
void FeedStore::follow(const std::string& follower_id, const std::string& followee_id,
                       std::int64_t now) {
  Statement(connection_,
            "INSERT INTO follows (follower_id, followee_id, created_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT DO NOTHING")
      .bind_all(follower_id, followee_id, now)
      .run();
}

// Removes this direction only, yet it closes 'friends' posts both ways, since that test needs both
// rows.
void FeedStore::unfollow(const std::string& follower_id, const std::string& followee_id) {
  Statement(connection_, "DELETE FROM follows WHERE follower_id = ?1 AND followee_id = ?2")
      .bind_all(follower_id, followee_id)
      .run();
}

}  // namespace kivd

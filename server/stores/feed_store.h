#pragma once
// The text posts of both surfaces and what hangs on them: the tables posts, post_likes,
// post_saves, comments and follows, and who may see which post.
//
// Who may see a post: its author always; nobody the author has blocked; otherwise by its
// audience. Friends follow each other; close friends are the author's favourite contacts. Feeds,
// single posts and the post events all ask the same rule, so they never disagree.
#include "stores/db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivd {

// A post as a viewer sees it. The texts point into the row being read: valid during the visit.
struct PostView {
  std::string_view id;
  std::string_view surface;
  std::string_view author_user_id;
  std::string_view body;
  std::string_view audience;
  std::int64_t created_at = 0;  // ms since the epoch, as every time here
  std::int64_t like_count = 0;
  std::int64_t comment_count = 0;
  bool liked = false;  // by the viewer
  bool saved = false;  // by the viewer
  std::string_view post_type;
};

struct NewPost {
  std::string id;
  std::string surface;
  std::string author_user_id;
  std::string body;
  std::string audience;
  std::string post_type;
  std::int64_t created_at = 0;
};

// Where a post stands in the feed order: newest first by creation time; the sequence number
// breaks ties.
struct FeedPosition {
  std::int64_t created_at;
  std::int64_t seq;
};

enum class FeedMode {
  latest,     // every post the viewer may see
  following,  // theirs and those of the people they follow
  saved,      // the ones they saved
};

// A page of a surface's feed as the viewer may see it, the newest first below `below`.
struct FeedQuery {
  std::string_view viewer_id;
  std::string_view surface;
  FeedMode mode = FeedMode::latest;
  std::string_view search_text;  // only posts whose text holds it, case and accents folded
  FeedPosition below{INT64_MAX, INT64_MAX};
  int limit = 0;
};

struct CommentRecord {
  std::string id;
  std::string post_id;
  std::string user_id;
  std::string body;
  std::int64_t created_at = 0;
};

// Whose post it is, and where.
struct PostOrigin {
  std::string author_user_id;
  std::string surface;
};

class FeedStore {
 public:
  explicit FeedStore(Connection& connection) : connection_(connection) {}

  using PostVisitor = std::function<void(const PostView&)>;

  void each_post_of_page(const FeedQuery& query, const PostVisitor& visit);
  // Where the post stands, when the viewer may see it.
  std::optional<FeedPosition> position_if_visible(const std::string& post_id,
                                                  const std::string& viewer_id);
  bool is_visible(const std::string& post_id, const std::string& viewer_id);
  // Visits the post as the viewer sees it, whether or not they may; false when there is none.
  bool visit_post(const std::string& post_id, const std::string& viewer_id,
                  const PostVisitor& visit);
  std::optional<PostOrigin> origin_of(const std::string& post_id);

  void add_post(const NewPost& post);
  // Those who follow the post's author and may see it.
  std::vector<std::string> followers_who_may_see(const std::string& post_id);

  // Each idempotent.
  void like(const std::string& post_id, const std::string& user_id, std::int64_t now);
  void unlike(const std::string& post_id, const std::string& user_id);
  void save(const std::string& post_id, const std::string& user_id, std::int64_t now);
  void unsave(const std::string& post_id, const std::string& user_id);

  void add_comment(const CommentRecord& comment);
  std::optional<CommentRecord> comment(const std::string& comment_id);
  // The post's most recent `limit` comments, the oldest of them first.
  std::vector<CommentRecord> recent_comments(const std::string& post_id, int limit);

  // Each idempotent.
  void follow(const std::string& follower_id, const std::string& followee_id, std::int64_t now);
  void unfollow(const std::string& follower_id, const std::string& followee_id);

 private:
  Connection& connection_;
};

}  // namespace kivd

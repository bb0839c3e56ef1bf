#include "stores/migrations.h"

#include "stores/db.h"

#include <iterator>
#include <stdexcept>
#include <string>

namespace kivd {

namespace {

// Append new steps at the end; never edit one that has shipped. A step one backend does not need
// is nullptr there, with the reason: it still takes its number on both.
const Migration steps[] = {
    // 1
    {"The first tables: accounts and their sessions, email codes, contacts and follows, "
     "conversations and their messages, posts with their likes, saves and comments.",
     R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  kiv_id TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  preferred_language TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE email_challenges (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  verified_at INTEGER,
  verification_hash TEXT UNIQUE,
  verification_expires_at INTEGER,
  used_at INTEGER
);
CREATE TABLE contacts (
  owner_id TEXT NOT NULL REFERENCES users(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  alias TEXT NOT NULL,
  favorite INTEGER NOT NULL,
  blocked INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (owner_id, user_id)
);
CREATE TABLE follows (
  follower_id TEXT NOT NULL REFERENCES users(id),
  followee_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (follower_id, followee_id)
);
CREATE TABLE conversations (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  direct_key TEXT UNIQUE,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  last_activity_at INTEGER NOT NULL
);
CREATE TABLE conversation_members (
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  role TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY (conversation_id, user_id)
);
CREATE INDEX members_by_user ON conversation_members(user_id);
CREATE TABLE messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  sender_user_id TEXT NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  client_message_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (conversation_id, sender_user_id, client_message_id)
);
CREATE INDEX messages_by_conversation ON messages(conversation_id, seq);
CREATE TABLE posts (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  surface TEXT NOT NULL,
  author_user_id TEXT NOT NULL REFERENCES users(id),
  body TEXT NOT NULL,
  audience TEXT NOT NULL,
  post_type TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX posts_by_surface ON posts(surface, seq);
CREATE TABLE post_likes (
  post_id TEXT NOT NULL REFERENCES posts(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (post_id, user_id)
);
CREATE TABLE post_saves (
  post_id TEXT NOT NULL REFERENCES posts(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (post_id, user_id)
);
CREATE TABLE comments (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  post_id TEXT NOT NULL REFERENCES posts(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX comments_by_post ON comments(post_id, seq);
)sql",
     // PostgreSQL came after step 4: its first step is the schema of steps 1 to 4 at once, with
     // 64-bit times and identity sequence numbers.
     R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  kiv_id TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  preferred_language TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  revoked_at BIGINT
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE email_challenges (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  verified_at BIGINT,
  verification_hash TEXT UNIQUE,
  verification_expires_at BIGINT,
  used_at BIGINT
);
CREATE TABLE contacts (
  owner_id TEXT NOT NULL REFERENCES users(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  alias TEXT NOT NULL,
  favorite INTEGER NOT NULL,
  blocked INTEGER NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (owner_id, user_id)
);
CREATE TABLE follows (
  follower_id TEXT NOT NULL REFERENCES users(id),
  followee_id TEXT NOT NULL REFERENCES users(id),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (follower_id, followee_id)
);
CREATE INDEX follows_by_followee ON follows(followee_id, follower_id);
CREATE TABLE conversations (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  direct_key TEXT UNIQUE,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at BIGINT NOT NULL,
  last_activity_at BIGINT NOT NULL
);
CREATE TABLE conversation_members (
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  role TEXT NOT NULL,
  joined_at BIGINT NOT NULL,
  PRIMARY KEY (conversation_id, user_id)
);
CREATE INDEX members_by_user ON conversation_members(user_id);
CREATE TABLE messages (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  sender_user_id TEXT NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  client_message_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  UNIQUE (conversation_id, sender_user_id, client_message_id)
);
CREATE INDEX messages_by_conversation ON messages(conversation_id, seq);
CREATE TABLE posts (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  surface TEXT NOT NULL,
  author_user_id TEXT NOT NULL REFERENCES users(id),
  body TEXT NOT NULL,
  audience TEXT NOT NULL,
  post_type TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  like_count BIGINT NOT NULL DEFAULT 0,
  comment_count BIGINT NOT NULL DEFAULT 0,
  body_key TEXT NOT NULL DEFAULT ''
);
CREATE INDEX posts_by_surface_time ON posts(surface, created_at, seq);
CREATE TABLE post_likes (
  post_id TEXT NOT NULL REFERENCES posts(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (post_id, user_id)
);
CREATE TABLE post_saves (
  post_id TEXT NOT NULL REFERENCES posts(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at BIGINT NOT NULL,
  PRIMARY KEY (post_id, user_id)
);
CREATE TABLE comments (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  post_id TEXT NOT NULL REFERENCES posts(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX comments_by_post ON comments(post_id, seq);
-- Likes and comments are counted on the post by the transaction that changes them; the
-- UPDATE takes the post's row lock, so concurrent writers add up.
CREATE FUNCTION post_likes_counted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    UPDATE posts SET like_count = like_count + 1 WHERE id = NEW.post_id;
  ELSE
    UPDATE posts SET like_count = like_count - 1 WHERE id = OLD.post_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER post_likes_counted AFTER INSERT OR DELETE ON post_likes
  FOR EACH ROW EXECUTE FUNCTION post_likes_counted();
CREATE FUNCTION comments_counted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    UPDATE posts SET comment_count = comment_count + 1 WHERE id = NEW.post_id;
  ELSE
    UPDATE posts SET comment_count = comment_count - 1 WHERE id = OLD.post_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER comments_counted AFTER INSERT OR DELETE ON comments
  FOR EACH ROW EXECUTE FUNCTION comments_counted();
)sql"},
    // 2
    {"Post events go to the author's followers.",
     R"sql(
CREATE INDEX follows_by_followee ON follows(followee_id, follower_id);
)sql",
     nullptr},  // in PostgreSQL's step 1
    // 3
    {"Every feed page shows each post's likes and comments: counted once on the post, by "
     "triggers in the transaction that changes them, instead of on every read. Feeds go newest "
     "first: the index walks a surface in that order, so a page reads its own posts and no "
     "others.",
     R"sql(
ALTER TABLE posts ADD COLUMN like_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE posts ADD COLUMN comment_count INTEGER NOT NULL DEFAULT 0;
UPDATE posts SET
  like_count = (SELECT count(*) FROM post_likes l WHERE l.post_id = posts.id),
  comment_count = (SELECT count(*) FROM comments k WHERE k.post_id = posts.id);
CREATE TRIGGER post_likes_added AFTER INSERT ON post_likes BEGIN
  UPDATE posts SET like_count = like_count + 1 WHERE id = NEW.post_id;
END;
CREATE TRIGGER post_likes_removed AFTER DELETE ON post_likes BEGIN
  UPDATE posts SET like_count = like_count - 1 WHERE id = OLD.post_id;
END;
CREATE TRIGGER comments_added AFTER INSERT ON comments BEGIN
  UPDATE posts SET comment_count = comment_count + 1 WHERE id = NEW.post_id;
END;
CREATE TRIGGER comments_removed AFTER DELETE ON comments BEGIN
  UPDATE posts SET comment_count = comment_count - 1 WHERE id = OLD.post_id;
END;
DROP INDEX posts_by_surface;
CREATE INDEX posts_by_surface_time ON posts(surface, created_at, seq);
)sql",
     nullptr},  // in PostgreSQL's step 1
    // 4
    {"Search compares case- and width-folded text: folded once when the post is stored, so both "
     "backends compare the same stored key.",
     R"sql(
ALTER TABLE posts ADD COLUMN body_key TEXT NOT NULL DEFAULT '';
UPDATE posts SET body_key = search_key(body);
)sql",
     nullptr},  // in PostgreSQL's step 1
    // 5
    {"Live events shared by several servers: each user's ids count on from one row of "
     "event_counters (its row lock orders that user's events by commit), and the events are kept "
     "here for any server's streams to resume from; servers hear of them by NOTIFY.",
     nullptr,  // a SQLite file has one server, whose hub keeps the live events in memory
     R"sql(
CREATE TABLE event_counters (
  user_id TEXT PRIMARY KEY,
  last_id BIGINT NOT NULL
);
CREATE TABLE events (
  row_id BIGSERIAL PRIMARY KEY,
  user_id TEXT NOT NULL,
  id BIGINT NOT NULL,
  kind TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  UNIQUE (user_id, id)
);
CREATE INDEX events_by_age ON events(created_at);
)sql"},
    // 6
    {"Rate limits are counted here, so that every server sharing the database counts the same "
     "attempts.",
     R"sql(
CREATE TABLE rate_counts (
  limit_key TEXT PRIMARY KEY,
  count INTEGER NOT NULL,
  window_ends INTEGER NOT NULL
);
CREATE INDEX rate_counts_by_end ON rate_counts(window_ends);
)sql",
     R"sql(
CREATE TABLE rate_counts (
  limit_key TEXT PRIMARY KEY,
  count BIGINT NOT NULL,
  window_ends BIGINT NOT NULL
);
CREATE INDEX rate_counts_by_end ON rate_counts(window_ends);
)sql"},
    // 7
    {"What has run out is swept: found by its time.",
     R"sql(
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE INDEX email_challenges_by_expiry ON email_challenges(expires_at);
)sql",
     R"sql(
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE INDEX email_challenges_by_expiry ON email_challenges(expires_at);
)sql"},
};

constexpr int latest = static_cast<int>(std::size(steps));

// Until the steps were merged into one list, each backend counted its own, and a database
// still holds that count until it first starts under this numbering: SQLite kept the numbers of
// steps 1 to 4, then counted steps 6 and 7 as 5 and 6; PostgreSQL's first step came after step 4
// and did steps 1 to 4 at once, so its counts 1 to 4 are steps 4 to 7. Old and new numbers cannot
// be confused: every start since the merge applies whatever is pending in one transaction and
// stores the latest number, never one below 7 (the number of steps at the merge), where SQLite
// had stored at most 6 and PostgreSQL at most 4.
constexpr int sqlite_before_merge[] = {0, 1, 2, 3, 4, 6, 7};
constexpr int postgres_before_merge[] = {0, 4, 5, 6, 7};
constexpr int steps_at_merge = 7;

// The number of steps a database has had, from the number it stores.
template <std::size_t size>
int steps_had(int stored, const int (&before_merge)[size]) {
  if (stored >= 0 && stored < static_cast<int>(size)) return before_merge[stored];
  if (stored >= steps_at_merge) return stored;
  throw std::runtime_error("the database's schema version is " + std::to_string(stored) +
                           ", which no kivd stores: not a kivd database, or one changed by hand");
}

}  // namespace

std::span<const Migration> migrations() { return steps; }

void migrate(Connection& connection) {
  const bool sqlite = connection.backend() == Backend::sqlite;
  // Several servers may start at once: the first to take the write lock (SQLite) or the advisory
  // lock (PostgreSQL) migrates, the others then find the schema up to date. DDL is transactional
  // on both, so all of it lands or none.
  Transaction transaction(connection);
  if (!sqlite) {
    // A migration of a large table, or another server's, may take longer than a request.
    connection.execute(
        "SET LOCAL lock_timeout TO 0; SET LOCAL statement_timeout TO 0; "
        "SELECT pg_advisory_xact_lock(4911390734517352001); "
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  }
  int stored = 0;
  {
    Statement query(connection, sqlite ? "PRAGMA user_version"
                                       : "SELECT coalesce(max(version), 0) FROM schema_version");
    if (query.step()) stored = static_cast<int>(query.integer(0));
  }
  // Up to date, or a later kivd's: rolled back, nothing was written.
  if (stored >= latest) return;
  const int had =
      sqlite ? steps_had(stored, sqlite_before_merge) : steps_had(stored, postgres_before_merge);
  for (int step = had; step < latest; ++step) {
    const char* sql = sqlite ? steps[step].sqlite : steps[step].postgres;
    if (sql != nullptr) connection.execute(sql);
  }
  if (sqlite) {
    // PRAGMA takes no parameters; the value is our own integer.
    connection.execute(("PRAGMA user_version = " + std::to_string(latest)).c_str());
  } else {
    Statement(connection, "DELETE FROM schema_version").run();
    Statement(connection, "INSERT INTO schema_version (version) VALUES (?1)").bind(1, latest).run();
  }
  transaction.commit();
}

}  // namespace kivd

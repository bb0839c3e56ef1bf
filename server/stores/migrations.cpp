#include "stores/migrations.h"

#include "stores/db.h"

#include <iterator>
#include <string>

namespace kivd {

namespace {

// Append new migrations at the end of each list; never edit one that has shipped.

// SQLite: a file's user_version counts the migrations applied to it.
const char* const sqlite_migrations[] = {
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
    // Post events go to the author's followers.
    R"sql(
CREATE INDEX follows_by_followee ON follows(followee_id, follower_id);
)sql",
    // Every feed page shows each post's likes and comments: counted once on the post, by triggers
    // in the transaction that changes them, instead of on every read. Feeds go newest first: the
    // index walks a surface in that order, so a page reads its own posts and no others.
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
    // Search compares case- and width-folded text: folded once when the post is stored, so
    // both backends compare the same stored key.
    R"sql(
ALTER TABLE posts ADD COLUMN body_key TEXT NOT NULL DEFAULT '';
UPDATE posts SET body_key = search_key(body);
)sql",
    // Rate limits are counted here, so that servers sharing a database count alike.
    R"sql(
CREATE TABLE rate_counts (
  limit_key TEXT PRIMARY KEY,
  count INTEGER NOT NULL,
  window_ends INTEGER NOT NULL
);
CREATE INDEX rate_counts_by_end ON rate_counts(window_ends);
)sql",
    // What has run out is swept: found by its time.
    R"sql(
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE INDEX email_challenges_by_expiry ON email_challenges(expires_at);
)sql",
};

// PostgreSQL: the table schema_version counts the migrations applied. The same tables as the
// SQLite file after all of its migrations, with 64-bit times and identity sequence numbers.
const char* const postgres_migrations[] = {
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
)sql",
    // Live events shared by several servers: each user's ids count on from one row of
    // event_counters (its row lock orders that user's events by commit), and the events are
    // kept here for any server's streams to resume from; servers hear of them by NOTIFY.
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
)sql",
    // Rate limits are counted here, so that every server counts the same attempts.
    R"sql(
CREATE TABLE rate_counts (
  limit_key TEXT PRIMARY KEY,
  count BIGINT NOT NULL,
  window_ends BIGINT NOT NULL
);
CREATE INDEX rate_counts_by_end ON rate_counts(window_ends);
)sql",
    // What has run out is swept: found by its time.
    R"sql(
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE INDEX email_challenges_by_expiry ON email_challenges(expires_at);
)sql",
};

}  // namespace

void migrate(Connection& connection) {
  if (connection.backend() == Backend::sqlite) {
    int version = 0;
    {
      Statement query(connection, "PRAGMA user_version");
      if (query.step()) version = static_cast<int>(query.integer(0));
    }
    const int latest = static_cast<int>(std::size(sqlite_migrations));
    for (int next = version; next < latest; ++next) {
      Transaction transaction(connection);
      connection.execute(sqlite_migrations[next]);
      // PRAGMA takes no parameters; the value is our own integer.
      connection.execute(("PRAGMA user_version = " + std::to_string(next + 1)).c_str());
      transaction.commit();
    }
    return;
  }
  // Several servers may start at once: the first to take the lock migrates, the others then
  // find the schema up to date. DDL is transactional here, so all of it lands or none.
  Transaction transaction(connection);
  // A migration of a large table, or another server's, may take longer than a request.
  connection.execute(
      "SET LOCAL lock_timeout TO 0; SET LOCAL statement_timeout TO 0; "
      "SELECT pg_advisory_xact_lock(4911390734517352001); "
      "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  int version = 0;
  {
    Statement query(connection, "SELECT coalesce(max(version), 0) FROM schema_version");
    if (query.step()) version = static_cast<int>(query.integer(0));
  }
  const int latest = static_cast<int>(std::size(postgres_migrations));
  if (version >= latest) return;  // rolled back: nothing was written
  for (int next = version; next < latest; ++next) connection.execute(postgres_migrations[next]);
  Statement(connection, "DELETE FROM schema_version").run();
  Statement(connection, "INSERT INTO schema_version (version) VALUES (?1)").bind(1, latest).run();
  transaction.commit();
}

}  // namespace kivd

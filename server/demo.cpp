#include "demo.h"

#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

#include <iterator>
#include <map>
#include <vector>

namespace kivd {

namespace {

struct DemoUser {
  const char* username;
  const char* display_name;
  const char* email;
  const char* language;
};

constexpr DemoUser demo_users[] = {
    {"demo", "Demo User", "demo@kiv.local", "en"},
    {"anna_b", "Anna Berg", "anna_b@kiv.local", "en"},
    {"marco", "Marco Rossi", "marco@kiv.local", "it"},
    {"lena_k", "Lena Krause", "lena_k@kiv.local", "de"},
};

constexpr std::int64_t minute_ms = 60 * 1000;

class Seeder {
 public:
  Seeder(Connection& connection, std::int64_t now) : connection_(connection), now_(now) {}

  // False when the name or address is taken already.
  bool user(const DemoUser& user, const std::string& password_hash) {
    const std::string id = random_id("u");
    Statement insert(connection_,
                     "INSERT INTO users (id, username, kiv_id, email, display_name, "
                     "preferred_language, password_hash, created_at) "
                     "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO NOTHING");
    insert.bind_all(id, user.username, user.email, user.display_name, user.language, password_hash,
                    now_ - 30 * 24 * 60 * minute_ms);
    if (insert.run() == 0) return false;
    ids_[user.username] = id;
    return true;
  }

  void contact(const char* owner, const char* other, bool favorite) {
    Statement insert(
        connection_,
        "INSERT INTO contacts (owner_id, user_id, alias, favorite, blocked, created_at) "
        "VALUES (?1, ?2, '', ?3, 0, ?4)");
    insert.bind_all(ids_.at(owner), ids_.at(other), favorite, now_ - 7 * 24 * 60 * minute_ms).run();
  }

  void follow(const char* follower, const char* followee) {
    Statement insert(
        connection_,
        "INSERT INTO follows (follower_id, followee_id, created_at) VALUES (?1, ?2, ?3)");
    insert.bind_all(ids_.at(follower), ids_.at(followee), now_ - 7 * 24 * 60 * minute_ms).run();
  }

  // Messages are (sender, text) pairs, oldest first, a few minutes apart.
  void conversation(const char* kind, const char* title, std::vector<const char*> members,
                    std::vector<std::pair<const char*, const char*>> messages,
                    std::int64_t minutes_ago) {
    const std::string id = random_id("c");
    std::string direct_key;
    if (std::string(kind) == "direct") {
      const std::string a = ids_.at(members[0]);
      const std::string b = ids_.at(members[1]);
      direct_key = std::min(a, b) + "|" + std::max(a, b);
    }
    std::int64_t at = now_ - minutes_ago * minute_ms;
    const std::int64_t created = at - std::int64_t(messages.size()) * 3 * minute_ms;
    {
      Statement insert(
          connection_,
          "INSERT INTO conversations (id, kind, title, direct_key, created_by, "
          "created_at, last_activity_at) VALUES (?1, ?2, ?3, NULLIF(?4, ''), ?5, ?6, ?7)");
      insert.bind_all(id, kind, title, direct_key, ids_.at(members[0]), created, at).run();
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      Statement insert(
          connection_,
          "INSERT INTO conversation_members (conversation_id, user_id, role, joined_at) "
          "VALUES (?1, ?2, ?3, ?4)");
      const char* role = (std::string(kind) == "group" && i == 0) ? "owner" : "member";
      insert.bind_all(id, ids_.at(members[i]), role, created).run();
    }
    std::int64_t sent = created;
    for (const auto& [sender, body] : messages) {
      sent += 3 * minute_ms;
      Statement insert(connection_,
                       "INSERT INTO messages (id, conversation_id, sender_user_id, kind, body, "
                       "client_message_id, created_at) VALUES (?1, ?2, ?3, 'text', ?4, ?5, ?6)");
      insert.bind_all(random_id("m"), id, ids_.at(sender), body, random_id("seed"), sent).run();
    }
  }

  std::string post(const char* surface, const char* author, const char* audience, const char* body,
                   std::int64_t minutes_ago) {
    const std::string id = random_id("p");
    Statement insert(connection_,
                     "INSERT INTO posts (id, surface, author_user_id, body, audience, post_type, "
                     "created_at, body_key) VALUES (?1, ?2, ?3, ?4, ?5, 'post', ?6, ?7)");
    insert
        .bind_all(id, surface, ids_.at(author), body, audience, now_ - minutes_ago * minute_ms,
                  text::search_key(body))
        .run();
    return id;
  }

  void comment(const std::string& post_id, const char* author, const char* body,
               std::int64_t minutes_ago) {
    Statement insert(connection_,
                     "INSERT INTO comments (id, post_id, user_id, body, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind_all(random_id("k"), post_id, ids_.at(author), body, now_ - minutes_ago * minute_ms)
        .run();
  }

  void mark(const char* table_sql, const std::string& post_id, const char* user) {
    Statement insert(connection_, table_sql);
    insert.bind_all(post_id, ids_.at(user), now_).run();
  }
  void like(const std::string& post_id, const char* user) {
    mark("INSERT INTO post_likes (post_id, user_id, created_at) VALUES (?1, ?2, ?3)", post_id,
         user);
  }
  void save(const std::string& post_id, const char* user) {
    mark("INSERT INTO post_saves (post_id, user_id, created_at) VALUES (?1, ?2, ?3)", post_id,
         user);
  }

 private:
  Connection& connection_;
  std::int64_t now_;
  std::map<std::string, std::string> ids_;
};

void seed_content(Seeder& seed) {
  seed.contact("demo", "anna_b", true);
  seed.contact("demo", "marco", false);
  seed.contact("demo", "lena_k", false);
  seed.contact("anna_b", "demo", true);
  seed.contact("marco", "demo", false);

  seed.follow("demo", "anna_b");
  seed.follow("demo", "marco");
  seed.follow("anna_b", "demo");
  seed.follow("anna_b", "marco");
  seed.follow("marco", "demo");
  seed.follow("lena_k", "anna_b");

  seed.conversation("direct", "", {"demo", "anna_b"},
                    {{"anna_b", "Hi! Are we still on for Saturday?"},
                     {"demo", "Yes! 10 am at the station?"},
                     {"anna_b", "Perfect. I'll bring the map 🗺️"},
                     {"demo", "Great, see you there."}},
                    12);
  seed.conversation("direct", "", {"demo", "marco"},
                    {{"marco", "Ciao! Did you try the new espresso place?"},
                     {"demo", "Not yet, is it good?"},
                     {"marco", "Best crema in town ☕"}},
                    95);
  seed.conversation("group", "Weekend trip", {"demo", "anna_b", "marco"},
                    {{"demo", "Who is driving on Saturday?"},
                     {"marco", "I can drive, the car has room for four."},
                     {"anna_b", "Then I'll make sandwiches."}},
                    240);
  seed.conversation(
      "direct", "", {"anna_b", "marco"},
      {{"anna_b", "Shh, planning a surprise for demo's birthday."}, {"marco", "Count me in."}}, 30);

  const std::string run = seed.post("kivlive", "anna_b", "public",
                                    "Morning run along the river: 8 km, the sun came out at the "
                                    "end. Anyone joining next week?",
                                    20);
  seed.comment(run, "demo", "Count me in for next week!", 15);
  seed.comment(run, "marco", "Only if there is coffee afterwards.", 10);
  seed.like(run, "demo");
  seed.like(run, "marco");
  const std::string espresso = seed.post("kivlive", "marco", "public",
                                         "Trying a new espresso blend this week. Notes of cocoa "
                                         "and hazelnut. Recommendations welcome!",
                                         60);
  seed.comment(espresso, "anna_b", "Try the one from the market on Fridays.", 50);
  seed.save(espresso, "demo");
  const std::string hello =
      seed.post("kivlive", "demo", "public", "Hello KivLive! Setting up my profile today.", 180);
  seed.like(hello, "anna_b");
  seed.post("kivlive", "anna_b", "friends", "Friends only: photos from the lake are up.", 200);
  seed.post("kivlive", "lena_k", "public", "Grüße aus Berlin! Der Frühling ist da.", 300);
  seed.post("kivlive", "marco", "private", "Note to self: buy more coffee beans.", 320);

  const std::string pasta = seed.post("kivplus", "marco", "public", "Pasta night 🍝 #cooking", 25);
  seed.comment(pasta, "demo", "Save me a plate!", 20);
  seed.like(pasta, "anna_b");
  seed.post("kivplus", "demo", "public", "Short thoughts go here. #kivplus", 90);
  seed.post("kivplus", "anna_b", "close_friends", "Reading list: a C++ book and a novel.", 150);
  seed.post("kivplus", "lena_k", "followers", "Only for my followers: new blog post soon.", 400);
}

}  // namespace

void seed_demo(Context& context, const std::string& password) {
  auto connection = context.db.acquire();
  {
    Statement present(*connection, "SELECT 1 FROM users WHERE username = 'demo'");
    if (present.step()) return;
  }
  // Each user gets its own salted hash; hashing happens before the write lock is taken.
  std::vector<std::string> password_hashes;
  for (std::size_t i = 0; i < std::size(demo_users); ++i)
    password_hashes.push_back(hash_password(password, context.options.hash_cost));

  // Another server sharing the database may be seeding it at the same moment: the first to
  // store the demo users seeds, the other rolls back and leaves it.
  struct TakenAlready {};
  try {
    in_transaction(*connection, [&] {
      Seeder seed(*connection, now_ms());
      for (std::size_t i = 0; i < std::size(demo_users); ++i)
        if (!seed.user(demo_users[i], password_hashes[i])) throw TakenAlready{};
      seed_content(seed);
    });
  } catch (const TakenAlready&) {
  }
}

}  // namespace kivd

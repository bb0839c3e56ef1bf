/*
 * Fills a database with a small made-up community. seed_demo() leaves early if the first demo user
 * exists, hashes the password once per user, and then runs a Seeder inside one transaction, so a
 * clash undoes the whole attempt. Accounts go in first because contacts, follows, conversations
 * and posts name their people by username, which the Seeder resolves to the random account ids it
 * has recorded. Time stamps are counted back from a single moment, the one given to the Seeder.
 */
#include "demo.h"

#include "stores/account_store.h"
#include "stores/conversation_store.h"
#include "stores/feed_store.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

#include <iterator>
#include <map>
#include <vector>

namespace kivd {

namespace {

// The username does triple duty: it fills two fields of the account, seed_demo() looks the first
// user up by it, and seed_content() uses it as the key to the account id.
struct DemoUser {
  const char* username;
  const char* display_name;
  const char* email;
  const char* language;
};

// The first entry marks a seeded database, as seed_demo() checks for that one alone. The usernames
// recur as literals in seed_content(), so renaming or removing one here means changing it there
// too; otherwise ids_.at() throws std::out_of_range in the middle of seeding.
constexpr DemoUser demo_users[] = {
    {"demo", "Demo User", "demo@kiv.local", "en"},
    {"anna_b", "Anna Berg", "anna_b@kiv.local", "en"},
    {"marco", "Marco Rossi", "marco@kiv.local", "it"},
    {"lena_k", "Lena Krause", "lena_k@kiv.local", "de"},
};

// 64-bit, because the products outgrow a 32-bit int: 30 * day_ms is 2,592,000,000, above its
// maximum of 2,147,483,647.
constexpr std::int64_t minute_ms = 60 * 1000;
constexpr std::int64_t day_ms = 24 * 60 * minute_ms;

// Holds three stores on the same connection, so their writes all fall into the transaction the
// caller has open. user() has to succeed for a name before another method mentions it, since that
// is what puts the name into ids_.
class Seeder {
 public:
  Seeder(Connection& connection, std::int64_t now)
      : accounts_(connection), conversations_(connection), feeds_(connection), now_(now) {}

  // False when the name or address is taken already.
  bool user(const DemoUser& user, const std::string& password_hash) {
    const Account account{random_id("u"), user.username,     user.username,
                          user.email,     user.display_name, user.language};
    // Accounts date from 30 days back, contacts and follows from 7, so that nobody is followed
    // before having an account.
    if (!accounts_.add(account, password_hash, now_ - 30 * day_ms)) return false;
    ids_[user.username] = account.id;
    return true;
  }

  void contact(const char* owner, const char* other, bool favorite) {
    conversations_.add_or_change_contact(ids_.at(owner), ids_.at(other),
                                         ContactChanges{"", favorite, false}, now_ - 7 * day_ms);
  }

  void follow(const char* follower, const char* followee) {
    feeds_.follow(ids_.at(follower), ids_.at(followee), now_ - 7 * day_ms);
  }

  // Messages are (sender, text) pairs, oldest first, a few minutes apart; the last one is sent
  // `minutes_ago`.
  void conversation(const char* kind, const char* title, std::vector<const char*> members,
                    std::vector<std::pair<const char*, const char*>> messages,
                    std::int64_t minutes_ago) {
    const std::string id = random_id("c");
    // Starts one gap before the first message, as the loop adds a gap before each use. Four
    // messages ending 12 minutes ago start at 12 + 4 * 3 = 24 minutes ago and are sent 21, 18, 15
    // and 12 minutes ago.
    std::int64_t sent =
        now_ - minutes_ago * minute_ms - std::int64_t(messages.size()) * message_gap_ms;
    // The string_view makes this compare characters; two plain char pointers would compare
    // addresses. A direct conversation takes just the first two members and ignores the title.
    if (std::string_view(kind) == "direct") {
      conversations_.add_direct_conversation(id, ids_.at(members[0]), ids_.at(members[1]), sent);
    } else {
      // The first member is passed here and then added by the loop as owner, so the order of the
      // list decides who owns the group.
      conversations_.add_group_conversation(id, title, ids_.at(members[0]), sent);
      for (std::size_t i = 0; i < members.size(); ++i)
        conversations_.add_member(id, ids_.at(members[i]), i == 0 ? "owner" : "member", sent);
    }
    for (const auto& [sender, body] : messages) {
      sent += message_gap_ms;
      conversations_.add_message(MessageRecord{random_id("m"), "text", body, id, ids_.at(sender),
                                               sent, random_id("seed")});
    }
  }

  std::string post(const char* surface, const char* author, const char* audience, const char* body,
                   std::int64_t minutes_ago) {
    NewPost post{random_id("p"),
                 surface,
                 ids_.at(author),
                 body,
                 audience,
                 "post",
                 now_ - minutes_ago * minute_ms};
    feeds_.add_post(post);
    return post.id;
  }

  void comment(const std::string& post_id, const char* author, const char* body,
               std::int64_t minutes_ago) {
    feeds_.add_comment(CommentRecord{random_id("k"), post_id, ids_.at(author), body,
                                     now_ - minutes_ago * minute_ms});
  }

  void like(const std::string& post_id, const char* user) {
    feeds_.like(post_id, ids_.at(user), now_);
  }
  void save(const std::string& post_id, const char* user) {
    feeds_.save(post_id, ids_.at(user), now_);
  }

 private:
  static constexpr std::int64_t message_gap_ms = 3 * minute_ms;

  AccountStore accounts_;
  ConversationStore conversations_;
  FeedStore feeds_;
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
  // Comments are given a smaller age than their post, here 15 and 10 minutes against 20, or they
  // would predate it.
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
  // No follow above points at lena_k, so this post's author has no seeded followers.
  seed.post("kivplus", "lena_k", "followers", "Only for my followers: new blog post soon.", 400);
}

}  // namespace

void seed_demo(Context& context, const std::string& password) {
  auto connection = context.db.acquire();
  // Spares a restart the costly hashing. It runs before the transaction, so its answer can be
  // outdated by the time of writing; what decides then is the result of Seeder::user().
  if (AccountStore(*connection).by_kiv_id(demo_users[0].username)) return;
  // Each user gets its own salted hash; hashing happens before the write lock is taken.
  std::vector<std::string> password_hashes;
  for (std::size_t i = 0; i < std::size(demo_users); ++i)
    password_hashes.push_back(hash_password(password, context.options.hash_cost));

  // Another server sharing the database may be seeding it at the same moment: the first to
  // store the demo users seeds, the other rolls back and leaves it.
  struct TakenAlready {};
  // Throwing out of the callback, rather than returning, abandons the users added so far in this
  // round. Only TakenAlready is swallowed here; another failure reaches the caller.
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

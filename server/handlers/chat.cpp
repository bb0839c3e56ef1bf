// Identity lookup, contacts, conversations and messages.
#include "handlers/accounts.h"
#include "handlers/announcements.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "handlers/routes.h"
#include "support/text.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kivd {

namespace {

constexpr int default_page_size = 50;
constexpr int max_page_size = 100;
constexpr std::size_t max_message_scalars = 10000;
constexpr std::size_t max_group_members = 256;

bool user_exists(Connection& connection, const std::string& user_id) {
  Statement query(connection, "SELECT 1 FROM users WHERE id = ?1");
  query.bind(1, user_id);
  return query.step();
}

bool has_blocked(Connection& connection, const std::string& owner_id, const std::string& user_id) {
  Statement query(connection,
                  "SELECT 1 FROM contacts WHERE owner_id = ?1 AND user_id = ?2 AND blocked = 1");
  query.bind_all(owner_id, user_id);
  return query.step();
}

bool is_member(Connection& connection, const std::string& conversation_id,
               const std::string& user_id) {
  Statement query(connection,
                  "SELECT 1 FROM conversation_members WHERE conversation_id = ?1 AND user_id = ?2");
  query.bind_all(conversation_id, user_id);
  return query.step();
}

std::vector<std::string> member_ids(Connection& connection, const std::string& conversation_id) {
  Statement query(connection,
                  "SELECT user_id FROM conversation_members WHERE conversation_id = ?1");
  query.bind(1, conversation_id);
  std::vector<std::string> ids;
  while (query.step()) ids.push_back(query.text(0));
  return ids;
}

int page_size(const Request& request) {
  if (!request.has_param("limit")) return default_page_size;
  const std::string value = request.get_param_value("limit");
  int size = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
  if (error != std::errc() || end != value.data() + value.size() || size < 1 ||
      size > max_page_size)
    throw bad_request("invalid_limit");
  return size;
}

// The conversation as `viewer_id` sees it; a direct conversation is titled by the other member.
Json conversation_json(Connection& connection, const std::string& conversation_id,
                       const std::string& viewer_id) {
  Json conversation;
  {
    Statement query(connection,
                    "SELECT c.id, c.kind, c.title, m.role, c.created_at, c.last_activity_at "
                    "FROM conversations c JOIN conversation_members m "
                    "ON m.conversation_id = c.id AND m.user_id = ?2 WHERE c.id = ?1");
    query.bind_all(conversation_id, viewer_id);
    if (!query.step()) throw not_found();
    conversation = Json{{"id", query.text(0)},
                        {"kind", query.text(1)},
                        {"title", query.text(2)},
                        {"role", query.text(3)},
                        {"member_user_ids", Json::array()},
                        {"created_at", iso8601(query.integer(4))},
                        {"updated_at", iso8601(query.integer(5))}};
  }
  Statement members(connection,
                    "SELECT m.user_id, u.display_name FROM conversation_members m "
                    "JOIN users u ON u.id = m.user_id WHERE m.conversation_id = ?1 "
                    "ORDER BY m.joined_at, m.user_id");
  members.bind(1, conversation_id);
  while (members.step()) {
    conversation["member_user_ids"].push_back(members.text(0));
    if (conversation["kind"] == "direct" && members.text(0) != viewer_id)
      conversation["title"] = members.text(1);
  }
  return conversation;
}

Json message_json(std::string_view id, std::string_view kind, std::string_view body,
                  std::string_view conversation_id, std::string_view sender_user_id,
                  std::int64_t created_at, std::string_view client_message_id) {
  return Json{{"id", id},
              {"kind", kind},
              {"body", body},
              {"conversation_id", conversation_id},
              {"sender_user_id", sender_user_id},
              {"created_at", iso8601(created_at)},
              {"client_message_id", client_message_id}};
}

Json message_json(const Statement& row) {
  // Columns: id, kind, body, conversation_id, sender_user_id, created_at, client_message_id
  return message_json(row.view(0), row.view(1), row.view(2), row.view(3), row.view(4),
                      row.integer(5), row.view(6));
}

void lookup_user(Context& context, const Request& request, Response& response) {
  authenticate(context, request);
  std::string kiv_id = text::lower(text::trim(path_part(request, 1)));
  if (!kiv_id.empty() && kiv_id.front() == '@') kiv_id.erase(0, 1);
  auto connection = context.db.acquire();
  auto account = find_account_by_kiv_id(*connection, kiv_id);
  if (!account) throw ApiError(404, "user_not_found");
  send_json(response, Json{{"id", account->id},
                           {"username", account->username},
                           {"kiv_id", account->kiv_id},
                           {"display_name", account->display_name}});
}

Json contact_json(const Statement& row) {
  return Json{{"user_id", row.text(0)},
              {"alias", row.text(1)},
              {"favorite", row.integer(2) != 0},
              {"blocked", row.integer(3) != 0},
              {"created_at", iso8601(row.integer(4))}};
}

void list_contacts(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  auto connection = context.db.acquire();
  Statement query(*connection,
                  "SELECT user_id, alias, favorite, blocked, created_at FROM contacts "
                  "WHERE owner_id = ?1 ORDER BY created_at, user_id");
  query.bind(1, me.id);
  Json contacts = Json::array();
  while (query.step()) contacts.push_back(contact_json(query));
  send_json(response, Json{{"contacts", contacts}});
}

// Adding someone who is already a contact updates what the body gives (alias, favorite, blocked)
// and keeps the rest: a contact can be blocked, unblocked or made a favourite at any time.
void add_contact(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const RequestBody body(request);
  const std::string user_id = body.text("user_id");
  std::optional<std::string> alias = body.text_if_given("alias");
  if (alias) alias = text::trim(*alias);
  const std::optional<bool> favorite = body.flag_if_given("favorite");
  const std::optional<bool> blocked = body.flag_if_given("blocked");
  if (user_id == me.id) throw bad_request("invalid_contact", "You cannot add yourself.");
  if (alias && text::scalar_count(*alias) > 64) throw bad_request("invalid_alias");

  auto connection = context.db.acquire();
  const auto [created, contact] = in_transaction(*connection, [&] {
    if (!user_exists(*connection, user_id)) throw ApiError(404, "user_not_found");
    int created = 0;
    {
      Statement insert(*connection,
                       "INSERT INTO contacts (owner_id, user_id, alias, favorite, blocked, "
                       "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                       "ON CONFLICT (owner_id, user_id) DO NOTHING");
      created = insert
                    .bind_all(me.id, user_id, alias.value_or(""), favorite.value_or(false),
                              blocked.value_or(false), now_ms())
                    .run();
    }
    if (!created) {
      Statement update(*connection,
                       "UPDATE contacts SET alias = coalesce(?3, alias), "
                       "favorite = coalesce(?4, favorite), blocked = coalesce(?5, blocked) "
                       "WHERE owner_id = ?1 AND user_id = ?2");
      update.bind_all(me.id, user_id);
      alias ? update.bind(3, *alias) : update.bind_null(3);
      favorite ? update.bind(4, *favorite) : update.bind_null(4);
      blocked ? update.bind(5, *blocked) : update.bind_null(5);
      update.run();
    }
    Statement query(*connection,
                    "SELECT user_id, alias, favorite, blocked, created_at FROM contacts "
                    "WHERE owner_id = ?1 AND user_id = ?2");
    query.bind_all(me.id, user_id);
    query.step();
    return std::pair(created, contact_json(query));
  });
  send_json(response, contact, created ? 201 : 200);
}

void list_conversations(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  auto connection = context.db.acquire();
  std::vector<std::string> ids;
  {
    Statement query(*connection,
                    "SELECT c.id FROM conversation_members m JOIN conversations c "
                    "ON c.id = m.conversation_id WHERE m.user_id = ?1 "
                    "ORDER BY c.last_activity_at DESC, c.id LIMIT ?2");
    // Others decide how many conversations someone is in: the reply holds the most recent.
    query.bind_all(me.id, context.options.max_listed);
    while (query.step()) ids.push_back(query.text(0));
  }
  Json conversations = Json::array();
  for (const auto& id : ids) conversations.push_back(conversation_json(*connection, id, me.id));
  send_json(response, Json{{"conversations", conversations}});
}

void insert_member(Connection& connection, const std::string& conversation_id,
                   const std::string& user_id, const char* role, std::int64_t now) {
  Statement insert(connection,
                   "INSERT INTO conversation_members (conversation_id, user_id, role, joined_at) "
                   "VALUES (?1, ?2, ?3, ?4)");
  insert.bind_all(conversation_id, user_id, role, now).run();
}

void create_conversation(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const RequestBody body(request);
  const std::string kind = body.optional_text("kind", "direct");
  const std::string title = text::trim(body.optional_text("title"));
  std::vector<std::string> others = body.optional_text_list("member_user_ids");
  std::erase(others, me.id);
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());

  if (kind != "direct" && kind != "group") throw bad_request("invalid_kind");
  if (kind == "direct" && others.size() != 1)
    throw bad_request("invalid_members", "A direct conversation has exactly one other member.");
  if (kind == "group" && (others.empty() || others.size() >= max_group_members))
    throw bad_request("invalid_members");
  if (kind == "group" && (title.empty() || text::scalar_count(title) > 100))
    throw bad_request("invalid_title");

  auto connection = context.db.acquire();
  // Each group puts people into conversations they did not ask for.
  if (kind == "group")
    count_or_refuse(context.group_creations, *connection, "groups:" + me.id, response,
                    "Too many groups created; try again later.");
  struct Created {
    std::string id;
    int status = 201;
    Json conversation;
  };
  Created created = in_transaction(context, *connection, [&](Announcements& announcements) {
    for (const auto& user_id : others) {
      if (!user_exists(*connection, user_id)) throw ApiError(404, "user_not_found");
      if (has_blocked(*connection, user_id, me.id)) throw ApiError(403, "blocked");
    }
    const std::int64_t now = now_ms();
    Created result;
    result.id = random_id("c");
    if (kind == "direct") {
      // One direct conversation per pair: the unique key decides, also between servers, and
      // asking again returns the existing one.
      const std::string direct_key = std::min(me.id, others[0]) + "|" + std::max(me.id, others[0]);
      Statement insert(*connection,
                       "INSERT INTO conversations (id, kind, title, direct_key, created_by, "
                       "created_at, last_activity_at) VALUES (?1, 'direct', '', ?2, ?3, ?4, ?4) "
                       "ON CONFLICT (direct_key) DO NOTHING");
      if (insert.bind_all(result.id, direct_key, me.id, now).run() == 1) {
        insert_member(*connection, result.id, me.id, "member", now);
        insert_member(*connection, result.id, others[0], "member", now);
      } else {
        Statement existing(*connection, "SELECT id FROM conversations WHERE direct_key = ?1");
        existing.bind(1, direct_key);
        existing.step();
        result.id = existing.text(0);
        result.status = 200;
      }
    } else {
      Statement insert(*connection,
                       "INSERT INTO conversations (id, kind, title, direct_key, created_by, "
                       "created_at, last_activity_at) VALUES (?1, 'group', ?2, NULL, ?3, ?4, ?4)");
      insert.bind_all(result.id, title, me.id, now).run();
      insert_member(*connection, result.id, me.id, "owner", now);
      for (const auto& user_id : others)
        insert_member(*connection, result.id, user_id, "member", now);
    }
    result.conversation = conversation_json(*connection, result.id, me.id);
    // Each member (the creator's other devices too) learns of it as they see it: a direct
    // conversation is titled by the other member.
    if (result.status == 201)
      for (const auto& user_id : member_ids(*connection, result.id))
        announcements.add(
            "conversation",
            Json{{"conversation", user_id == me.id
                                      ? result.conversation
                                      : conversation_json(*connection, result.id, user_id)}},
            {user_id});
    return result;
  });
  send_json(response, created.conversation, created.status);
}

void list_messages(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string conversation_id = path_part(request, 1);
  const int limit = page_size(request);
  auto connection = context.db.acquire();
  // Someone else's conversation is answered as if it did not exist.
  if (!is_member(*connection, conversation_id, me.id)) throw not_found();

  std::int64_t before_seq = INT64_MAX;
  const std::string before_id = request.get_param_value("before_id");
  if (!before_id.empty()) {
    Statement anchor(*connection,
                     "SELECT seq FROM messages WHERE id = ?1 AND conversation_id = ?2");
    anchor.bind_all(before_id, conversation_id);
    if (!anchor.step()) throw bad_request("invalid_before_id");
    before_seq = anchor.integer(0);
  }

  Statement query(*connection,
                  "SELECT id, kind, body, conversation_id, sender_user_id, created_at, "
                  "client_message_id FROM messages WHERE conversation_id = ?1 AND seq < ?2 "
                  "ORDER BY seq DESC LIMIT ?3");
  query.bind_all(conversation_id, before_seq,
                 limit + 1);  // one more tells whether older ones exist
  Json messages = Json::array();
  std::string next_before_id;
  while (query.step()) {
    if (static_cast<int>(messages.size()) == limit) {
      next_before_id = messages.back()["id"].get<std::string>();
      break;
    }
    messages.push_back(message_json(query));
  }
  send_json(response, Json{{"messages", messages}, {"next_before_id", next_before_id}});
}

void send_message(Context& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string conversation_id = path_part(request, 1);
  const RequestBody body(request);
  const std::string kind = body.text("kind");
  const std::string sent_body = body.text("body");
  // Stored as validated: trimmed.
  const std::string message_body = text::trim(sent_body);
  const std::string client_message_id = body.text("client_message_id");
  if (kind != "text") throw bad_request("unsupported_kind");
  if (message_body.empty()) throw bad_request("empty_message");
  if (text::scalar_count(sent_body) > max_message_scalars) throw bad_request("message_too_long");
  if (client_message_id.empty() || client_message_id.size() > 64)
    throw bad_request("invalid_client_message_id");

  // Read before the write lock is taken, so that writers queue for the writes alone: members
  // never leave a conversation, and a block that comes in between counts as coming just after.
  auto connection = context.db.acquire();
  if (!is_member(*connection, conversation_id, me.id)) throw not_found();
  // A retried send (same client message id) returns the message stored the first time.
  const auto stored = [&]() -> std::optional<Json> {
    Statement existing(*connection,
                       "SELECT id, kind, body, conversation_id, sender_user_id, created_at, "
                       "client_message_id FROM messages WHERE conversation_id = ?1 AND "
                       "sender_user_id = ?2 AND client_message_id = ?3");
    existing.bind_all(conversation_id, me.id, client_message_id);
    if (!existing.step()) return std::nullopt;
    return message_json(existing);
  };
  if (auto earlier = stored()) {
    send_json(response, *earlier, 200);
    return;
  }
  {
    Statement blocked(*connection,
                      "SELECT 1 FROM conversations c JOIN conversation_members m "
                      "ON m.conversation_id = c.id AND m.user_id <> ?2 JOIN contacts k "
                      "ON k.owner_id = m.user_id AND k.user_id = ?2 AND k.blocked = 1 "
                      "WHERE c.id = ?1 AND c.kind = 'direct'");
    blocked.bind_all(conversation_id, me.id);
    if (blocked.step()) throw ApiError(403, "blocked");
  }
  std::vector<std::string> members = member_ids(*connection, conversation_id);
  const std::int64_t now = now_ms();
  const std::string message_id = random_id("m");
  // As stored: the reply and the event need not read it back.
  const Json message = message_json(message_id, "text", message_body, conversation_id, me.id, now,
                                    client_message_id);
  const bool inserted = in_transaction(context, *connection, [&](Announcements& announcements) {
    if (Statement(*connection,
                  "INSERT INTO messages (id, conversation_id, sender_user_id, kind, body, "
                  "client_message_id, created_at) VALUES (?1, ?2, ?3, 'text', ?4, ?5, ?6) "
                  "ON CONFLICT DO NOTHING")
            .bind_all(message_id, conversation_id, me.id, message_body, client_message_id, now)
            .run() == 0)
      return false;
    // Never back in time when two messages are stored at once.
    Statement(*connection,
              Sql{"UPDATE conversations SET last_activity_at = max(last_activity_at, ?2) "
                  "WHERE id = ?1",
                  "UPDATE conversations SET last_activity_at = greatest(last_activity_at, ?2) "
                  "WHERE id = ?1"})
        .bind_all(conversation_id, now)
        .run();
    // The sender too: their other devices show it.
    announcements.add("message",
                      Json{{"conversation_id", conversation_id},
                           {"message", message},
                           {"sender_display_name", me.display_name}},
                      members);
    return true;
  });
  if (!inserted) {  // the same send, retried at the same time, was stored first
    send_json(response, stored().value(), 200);
    return;
  }
  send_json(response, message, 201);
}

}  // namespace

void add_chat_routes(Router& router, Context& context) {
  router.get(R"(/v1/identity/users/([^/]+))",
             guarded([&context](const auto& request, auto& response) {
               lookup_user(context, request, response);
             }));
  router.get("/v1/communication/contacts", guarded([&context](const auto& request, auto& response) {
               list_contacts(context, request, response);
             }));
  router.post("/v1/communication/contacts",
              guarded([&context](const auto& request, auto& response) {
                add_contact(context, request, response);
              }));
  router.get("/v1/communication/conversations",
             guarded([&context](const auto& request, auto& response) {
               list_conversations(context, request, response);
             }));
  router.post("/v1/communication/conversations",
              guarded([&context](const auto& request, auto& response) {
                create_conversation(context, request, response);
              }));
  router.get(R"(/v1/communication/conversations/([A-Za-z0-9_-]+)/messages)",
             guarded([&context](const auto& request, auto& response) {
               list_messages(context, request, response);
             }));
  router.post(R"(/v1/communication/conversations/([A-Za-z0-9_-]+)/messages)",
              guarded([&context](const auto& request, auto& response) {
                send_message(context, request, response);
              }));
}

}  // namespace kivd

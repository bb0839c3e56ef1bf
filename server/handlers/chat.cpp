// Identity lookup, contacts, conversations and messages.
#include "handlers/accounts.h"
#include "handlers/announcements.h"
#include "handlers/routes.h"
#include "stores/account_store.h"
#include "stores/conversation_store.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kivd {

namespace {

constexpr int default_page_size = 50;
constexpr int max_page_size = 100;
// Compared with text::scalar_count, not with the string's size in bytes.
constexpr std::size_t max_message_scalars = 10000;
// The creator counts towards this: create_conversation refuses 256 or more others, so the largest
// group is 255 others and the creator.
constexpr std::size_t max_group_members = 256;

// Without the parameter the page is 50. A given value must be a whole number from 1 to 100 and is
// refused, not clamped, otherwise: "0" and "101" are out of range, an empty value or one too large
// for an int sets the error, and "20x" stops the parse before the end of the text.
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
Json conversation_json(ConversationStore& conversations, const std::string& conversation_id,
                       const std::string& viewer_id) {
  auto record = conversations.conversation_seen_by(conversation_id, viewer_id);
  if (!record) throw not_found();
  // The kind is copied while its neighbours are moved, because the loop below still reads
  // record->kind.
  Json conversation{{"id", std::move(record->id)},
                    {"kind", record->kind},
                    {"title", std::move(record->title)},
                    {"role", std::move(record->role)},
                    {"member_user_ids", Json::array()},
                    {"created_at", iso8601(record->created_at)},
                    {"updated_at", iso8601(record->last_activity_at)}};
  // Each member's id is compared before it is moved into the array; the other way round would
  // compare a moved-from string. For viewer u1 in a direct conversation of u1 and u2, the title
  // becomes u2's display name, while a group keeps the title from its record.
  for (auto& member : record->members) {
    if (record->kind == "direct" && member.user_id != viewer_id)
      conversation["title"] = std::move(member.display_name);
    conversation["member_user_ids"].push_back(std::move(member.user_id));
  }
  return conversation;
}

// Takes the record by value: callers that are done with it move it in, while send_message passes a
// copy because it still has to store the record.
Json message_json(MessageRecord message) {
  return Json{{"id", std::move(message.id)},
              {"kind", std::move(message.kind)},
              {"body", std::move(message.body)},
              {"conversation_id", std::move(message.conversation_id)},
              {"sender_user_id", std::move(message.sender_user_id)},
              {"created_at", iso8601(message.created_at)},
              {"client_message_id", std::move(message.client_message_id)}};
}

void lookup_user(const ChatContext& context, const Request& request, Response& response) {
  authenticate(context, request);
  std::string kiv_id = text::lower(text::trim(path_part(request, 1)));
  // Trimming comes first, so that an "@" after leading spaces is still at the front: " @Ann" is
  // looked up as "ann". Only one "@" is dropped. The empty check has to precede front(), which is
  // undefined on an empty string.
  if (!kiv_id.empty() && kiv_id.front() == '@') kiv_id.erase(0, 1);
  auto connection = context.db.acquire();
  auto account = AccountStore(*connection).by_kiv_id(kiv_id);
  if (!account) throw ApiError(404, "user_not_found");
  // Any signed-in user can look up any account, so a field added here becomes visible to all of
  // them.
  send_json(response, Json{{"id", account->id},
                           {"username", account->username},
                           {"kiv_id", account->kiv_id},
                           {"display_name", account->display_name}});
}

Json contact_json(ContactRecord contact) {
  return Json{{"user_id", std::move(contact.user_id)},
              {"alias", std::move(contact.alias)},
              {"favorite", contact.favorite},
              {"blocked", contact.blocked},
              {"created_at", iso8601(contact.created_at)}};
}

void list_contacts(const ChatContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  auto connection = context.db.acquire();
  Json contacts = Json::array();
  for (auto& contact : ConversationStore(*connection).contacts_of(me.id))
    contacts.push_back(contact_json(std::move(contact)));
  send_json(response, Json{{"contacts", contacts}});
}

// Adding someone who is already a contact updates what the body gives (alias, favorite, blocked)
// and keeps the rest: a contact can be blocked, unblocked or made a favourite at any time.
void add_contact(const ChatContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const RequestBody body(request);
  const std::string user_id = body.text("user_id");
  ContactChanges changes;
  changes.alias = body.text_if_given("alias");
  // An alias that was not given stays unset, which is how the store knows to keep the present one.
  // One made only of spaces becomes empty but still counts as given.
  if (changes.alias) changes.alias = text::trim(*changes.alias);
  changes.favorite = body.flag_if_given("favorite");
  changes.blocked = body.flag_if_given("blocked");
  if (user_id == me.id) throw bad_request("invalid_contact", "You cannot add yourself.");
  if (changes.alias && text::scalar_count(*changes.alias) > 64) throw bad_request("invalid_alias");

  auto connection = context.db.acquire();
  ConversationStore store(*connection);
  // The existence check, the change and the read-back share one transaction, so the reply shows
  // the merged contact, including what this request left alone. The value() relies on the contact
  // having just been added or changed.
  const auto [created, contact] = in_transaction(*connection, [&] {
    if (!AccountStore(*connection).exists(user_id)) throw ApiError(404, "user_not_found");
    const bool created = store.add_or_change_contact(me.id, user_id, changes, now_ms());
    return std::pair(created, contact_json(store.contact(me.id, user_id).value()));
  });
  send_json(response, contact, created ? 201 : 200);
}

void list_conversations(const ChatContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  auto connection = context.db.acquire();
  ConversationStore store(*connection);
  // Others decide how many conversations someone is in: the reply holds the most recent.
  const auto ids = store.recent_conversation_ids(me.id, context.options.max_listed);
  Json conversations = Json::array();
  // Each id costs its own lookup, so the work grows with max_listed. A not_found thrown for one
  // conversation would fail the whole list.
  for (const auto& id : ids) conversations.push_back(conversation_json(store, id, me.id));
  send_json(response, Json{{"conversations", conversations}});
}

void create_conversation(const ChatContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const RequestBody body(request);
  const std::string kind = body.optional_text("kind", "direct");
  const std::string title = text::trim(body.optional_text("title"));
  std::vector<std::string> others = body.optional_text_list("member_user_ids");
  // The creator is added separately below, so is dropped here if listed. The sort is needed
  // because std::unique removes only neighbouring duplicates: for creator a, the list c, a, b, c
  // becomes b, c. The member counts checked below are therefore of distinct other people, and a
  // direct conversation with oneself is refused as having none.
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

  // Reached only by requests that passed the checks above, so a malformed one takes no connection
  // and spends none of the group allowance.
  auto connection = context.db.acquire();
  // Each group puts people into conversations they did not ask for.
  if (kind == "group")
    count_or_refuse(context.group_creations, *connection, "groups:" + me.id, response,
                    "Too many groups created; try again later.");
  ConversationStore store(*connection);
  // What the transaction hands back. The status stays 201 unless an existing direct conversation
  // is found, and it also decides whether anything is announced.
  struct Created {
    std::string id;
    int status = 201;
    Json conversation;
  };
  // The body can run more than once, so it builds a fresh result, with a fresh id, on each run and
  // changes no captured variable.
  Created created = in_transaction(context, *connection, [&](Announcements& announcements) {
    // Everyone is checked before the first write, and one unknown or blocking user refuses the
    // whole request. This also comes before the search for an existing direct conversation, so
    // asking again for one gives 403 once a block is in place.
    for (const auto& user_id : others) {
      if (!AccountStore(*connection).exists(user_id)) throw ApiError(404, "user_not_found");
      if (store.has_blocked(user_id, me.id)) throw ApiError(403, "blocked");
    }
    const std::int64_t now = now_ms();
    Created result;
    result.id = random_id("c");
    if (kind == "direct") {
      // One direct conversation per pair, also between servers: asking again returns the
      // existing one.
      if (!store.add_direct_conversation(result.id, me.id, others[0], now)) {
        // The random id made above is dropped in favour of the existing conversation's. The 200
        // set next also keeps the members from being told again of a conversation they already
        // have.
        result.id = store.direct_conversation_id(me.id, others[0]).value();
        result.status = 200;
      }
    } else {
      store.add_group_conversation(result.id, title, me.id, now);
      // The creator is not in the list of others, so is added exactly once, as owner.
      store.add_member(result.id, me.id, "owner", now);
      for (const auto& user_id : others) store.add_member(result.id, user_id, "member", now);
    }
    // Built after the members are added, since it lists them, and inside the transaction, so that
    // it sees the rows not yet committed.
    result.conversation = conversation_json(store, result.id, me.id);
    // Each member (the creator's other devices too) learns of it as they see it: a direct
    // conversation is titled by the other member.
    if (result.status == 201)
      for (const auto& user_id : store.member_ids(result.id))
        announcements.add(
            "conversation",
            Json{{"conversation", user_id == me.id ? result.conversation
                                                   : conversation_json(store, result.id, user_id)}},
            {user_id});
    return result;
  });
  send_json(response, created.conversation, created.status);
}

void list_messages(const ChatContext& context, const Request& request, Response& response) {
  const Account me = authenticate(context, request);
  const std::string conversation_id = path_part(request, 1);
  // Parsed before a connection is acquired, so a bad limit costs no database work.
  const int limit = page_size(request);
  auto connection = context.db.acquire();
  ConversationStore store(*connection);
  // Someone else's conversation is answered as if it did not exist.
  if (!store.is_member(conversation_id, me.id)) throw not_found();

  // With no before_id the upper bound is the largest position there is, so the page starts at the
  // newest message.
  std::int64_t before = INT64_MAX;
  const std::string before_id = request.get_param_value("before_id");
  if (!before_id.empty()) {
    // The anchor is looked up together with the conversation id, and an id that gives no position
    // is refused rather than treated as the first page.
    const auto anchor = store.message_position(before_id, conversation_id);
    if (!anchor) throw bad_request("invalid_before_id");
    before = *anchor;
  }

  // One more tells whether older ones exist.
  auto page = store.messages_before(conversation_id, before, limit + 1);
  std::string next_before_id;
  // With a limit of 50, up to 51 messages are fetched. If all 51 come, the extra one is dropped
  // and the 50th's id becomes the cursor for the next page; with 50 or fewer the cursor stays
  // empty, meaning there is nothing older. As the limit is at least 1, a message is left for
  // back() after the pop. The id is copied here, before the loop below moves the messages away.
  if (static_cast<int>(page.size()) > limit) {
    page.pop_back();
    next_before_id = page.back().id;
  }
  Json messages = Json::array();
  for (auto& message : page) messages.push_back(message_json(std::move(message)));
  send_json(response, Json{{"messages", messages}, {"next_before_id", next_before_id}});
}

void send_message(const ChatContext& context, const Request& request, Response& response) {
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
  // Measured on the text as sent, before trimming: 9,999 letters followed by two spaces are
  // refused although the trimmed text would fit. Text of nothing but spaces has already been
  // refused as empty, whatever its length.
  if (text::scalar_count(sent_body) > max_message_scalars) throw bad_request("message_too_long");
  // This limit is in bytes, unlike the one on the message text.
  if (client_message_id.empty() || client_message_id.size() > 64)
    throw bad_request("invalid_client_message_id");

  // Read before the write lock is taken, so that writers queue for the writes alone: members
  // never leave a conversation, and a block that comes in between counts as coming just after.
  auto connection = context.db.acquire();
  ConversationStore store(*connection);
  // Serves twice: as the check that the sender is a member, and as the list of users the event
  // goes to.
  std::vector<std::string> members = store.member_ids(conversation_id);
  if (std::find(members.begin(), members.end(), me.id) == members.end()) throw not_found();
  // A retried send (same client message id) returns the message stored the first time.
  if (auto earlier = store.stored_message_by_client_id(conversation_id, me.id, client_message_id)) {
    send_json(response, message_json(std::move(*earlier)), 200);
    return;
  }
  // Checked after the search for an earlier send, so a client retrying a message that was stored
  // before the block still gets that message back instead of a 403.
  if (store.is_blocked_in_direct(conversation_id, me.id)) throw ApiError(403, "blocked");
  // The id and time are fixed outside the transaction, so if its body runs again it stores the
  // same record, and the JSON built below still matches it.
  const MessageRecord record{random_id("m"), "text",   message_body,     conversation_id,
                             me.id,          now_ms(), client_message_id};
  // As stored: the reply and the event need not read it back.
  const Json message = message_json(record);
  // When add_message reports that nothing was added, the body returns before announcing, so a
  // duplicate send reaches nobody twice. The member list is copied into the event, not moved,
  // because a second run of the body needs it again.
  const bool inserted = in_transaction(context, *connection, [&](Announcements& announcements) {
    if (!store.add_message(record)) return false;
    // The sender too: their other devices show it.
    announcements.add("message",
                      Json{{"conversation_id", conversation_id},
                           {"message", message},
                           {"sender_display_name", me.display_name}},
                      members);
    return true;
  });
  if (!inserted) {  // the same send, retried at the same time, was stored first
    // The reply must carry the stored message's id and time, not those of the record made here,
    // which was never added.
    send_json(
        response,
        message_json(
            store.stored_message_by_client_id(conversation_id, me.id, client_message_id).value()),
        200);
    return;
  }
  send_json(response, message, 201);
}

}  // namespace

// Each handler captures its own copy of the context. That copy holds references and a pointer, so
// the database, session cache, hub, relay and limiter behind them must outlive the router.
void add_chat_routes(Router& router, const ChatContext& context) {
  // The segment accepts anything but a slash, so that an id typed with a leading "@" reaches
  // lookup_user, which strips it. The conversation routes below admit only letters, digits, "_"
  // and "-".
  router.get(R"(/v1/identity/users/([^/]+))",
             guarded([context](const auto& request, auto& response) {
               lookup_user(context, request, response);
             }));
  router.get("/v1/communication/contacts", guarded([context](const auto& request, auto& response) {
               list_contacts(context, request, response);
             }));
  router.post("/v1/communication/contacts", guarded([context](const auto& request, auto& response) {
                add_contact(context, request, response);
              }));
  router.get("/v1/communication/conversations",
             guarded([context](const auto& request, auto& response) {
               list_conversations(context, request, response);
             }));
  router.post("/v1/communication/conversations",
              guarded([context](const auto& request, auto& response) {
                create_conversation(context, request, response);
              }));
  router.get(R"(/v1/communication/conversations/([A-Za-z0-9_-]+)/messages)",
             guarded([context](const auto& request, auto& response) {
               list_messages(context, request, response);
             }));
  router.post(R"(/v1/communication/conversations/([A-Za-z0-9_-]+)/messages)",
              guarded([context](const auto& request, auto& response) {
                send_message(context, request, response);
              }));
}

}  // namespace kivd

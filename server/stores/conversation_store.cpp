/*
 * Reads and writes contacts, conversations, members and messages with prepared statements on the
 * connection the store was given. Inserts with ON CONFLICT decide what is new: their count of
 * added rows tells a first contact, direct conversation or message from one already there, and
 * direct_conversation_id and stored_message_by_client_id can then find the existing row. No method
 * here opens a transaction, so a caller whose writes must stand or fall together has to hold one
 * around them. Paging through messages goes by their seq, which message_position looks up and
 * messages_before takes as its bound.
 */
#include "stores/conversation_store.h"

#include <algorithm>

namespace kivd {

namespace {

// Columns: user_id, alias, favorite, blocked, created_at
ContactRecord read_contact(const Statement& row) {
  // Columns are read by position, so both queries that call this must select them in this order.
  // The flags are stored as integers, and any nonzero value reads as true.
  return ContactRecord{row.text(0), row.text(1), row.integer(2) != 0, row.integer(3) != 0,
                       row.integer(4)};
}

// A macro rather than a constant, so that the compiler joins it with the string literals around it
// into one SQL text. Its order must match the column numbers in read_message.
#define KIVD_MESSAGE_COLUMNS \
  "id, kind, body, conversation_id, sender_user_id, created_at, client_message_id"

MessageRecord read_message(const Statement& row) {
  return MessageRecord{row.text(0), row.text(1),    row.text(2), row.text(3),
                       row.text(4), row.integer(5), row.text(6)};
}

// One key per pair of users, whoever of them asks.
std::string direct_key(const std::string& user_id, const std::string& other_id) {
  // Ordering the two ids makes the key symmetric: "u7" with "u2" and "u2" with "u7" both give
  // "u2|u7". The comparison is by characters, so "u10" comes before "u9", which does no harm as
  // long as writing and looking up both use this function.
  return std::min(user_id, other_id) + "|" + std::max(user_id, other_id);
}

}  // namespace

std::vector<ContactRecord> ConversationStore::contacts_of(const std::string& owner_id) {
  // The user id breaks ties between contacts added in the same millisecond, so the order is the
  // same on each call.
  Statement query(connection_,
                  "SELECT user_id, alias, favorite, blocked, created_at FROM contacts "
                  "WHERE owner_id = ?1 ORDER BY created_at, user_id");
  query.bind(1, owner_id);
  std::vector<ContactRecord> contacts;
  while (query.step()) contacts.push_back(read_contact(query));
  return contacts;
}

std::optional<ContactRecord> ConversationStore::contact(const std::string& owner_id,
                                                        const std::string& user_id) {
  Statement query(connection_,
                  "SELECT user_id, alias, favorite, blocked, created_at FROM contacts "
                  "WHERE owner_id = ?1 AND user_id = ?2");
  query.bind_all(owner_id, user_id);
  if (!query.step()) return std::nullopt;
  return read_contact(query);
}

bool ConversationStore::add_or_change_contact(const std::string& owner_id,
                                              const std::string& user_id,
                                              const ContactChanges& changes, std::int64_t now) {
  {
    // The insert is tried first, and the conflict clause makes it change no row when the owner has
    // this contact already. A nonzero count therefore means it was added. The block ends the
    // statement before the update begins.
    Statement insert(connection_,
                     "INSERT INTO contacts (owner_id, user_id, alias, favorite, blocked, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                     "ON CONFLICT (owner_id, user_id) DO NOTHING");
    if (insert
            .bind_all(owner_id, user_id, changes.alias.value_or(""),
                      changes.favorite.value_or(false), changes.blocked.value_or(false), now)
            .run())
      return true;
  }
  // A null parameter makes coalesce fall back to the column's present value. With only favorite
  // given as true, ?4 is 1 while ?3 and ?5 are null, so alias and blocked stay as they were. An
  // alias given as an empty string is not null and does replace the old one.
  Statement update(connection_,
                   "UPDATE contacts SET alias = coalesce(?3, alias), "
                   "favorite = coalesce(?4, favorite), blocked = coalesce(?5, blocked) "
                   "WHERE owner_id = ?1 AND user_id = ?2");
  update.bind_all(owner_id, user_id);
  changes.alias ? update.bind(3, *changes.alias) : update.bind_null(3);
  changes.favorite ? update.bind(4, *changes.favorite) : update.bind_null(4);
  changes.blocked ? update.bind(5, *changes.blocked) : update.bind_null(5);
  update.run();
  return false;
}

bool ConversationStore::has_blocked(const std::string& owner_id, const std::string& user_id) {
  // Someone who is not among the owner's contacts has no row here and so counts as not blocked.
  Statement query(connection_,
                  "SELECT 1 FROM contacts WHERE owner_id = ?1 AND user_id = ?2 AND blocked = 1");
  query.bind_all(owner_id, user_id);
  return query.step();
}

bool ConversationStore::is_member(const std::string& conversation_id, const std::string& user_id) {
  Statement query(connection_,
                  "SELECT 1 FROM conversation_members WHERE conversation_id = ?1 AND user_id = ?2");
  query.bind_all(conversation_id, user_id);
  return query.step();
}

std::vector<std::string> ConversationStore::member_ids(const std::string& conversation_id) {
  // There is no ORDER BY, so callers must not rely on the order of these ids; conversation_seen_by
  // is the one that sorts members.
  Statement query(connection_,
                  "SELECT user_id FROM conversation_members WHERE conversation_id = ?1");
  query.bind(1, conversation_id);
  std::vector<std::string> ids;
  while (query.step()) ids.push_back(query.text(0));
  return ids;
}

std::vector<std::string> ConversationStore::recent_conversation_ids(const std::string& user_id,
                                                                    std::int64_t limit) {
  // Conversations with equal last activity are ordered by id, which keeps the cut made by LIMIT
  // stable between calls.
  Statement query(connection_,
                  "SELECT c.id FROM conversation_members m JOIN conversations c "
                  "ON c.id = m.conversation_id WHERE m.user_id = ?1 "
                  "ORDER BY c.last_activity_at DESC, c.id LIMIT ?2");
  query.bind_all(user_id, limit);
  std::vector<std::string> ids;
  while (query.step()) ids.push_back(query.text(0));
  return ids;
}

std::optional<ConversationRecord> ConversationStore::conversation_seen_by(
    const std::string& conversation_id, const std::string& viewer_id) {
  ConversationRecord conversation;
  {
    // The viewer's own membership is part of the join, so a missing conversation and a viewer
    // outside it both give no row, and the caller cannot tell them apart. The same row supplies
    // the viewer's role.
    Statement query(connection_,
                    "SELECT c.id, c.kind, c.title, m.role, c.created_at, c.last_activity_at "
                    "FROM conversations c JOIN conversation_members m "
                    "ON m.conversation_id = c.id AND m.user_id = ?2 WHERE c.id = ?1");
    query.bind_all(conversation_id, viewer_id);
    if (!query.step()) return std::nullopt;
    conversation.id = query.text(0);
    conversation.kind = query.text(1);
    conversation.title = query.text(2);
    conversation.role = query.text(3);
    conversation.created_at = query.integer(4);
    conversation.last_activity_at = query.integer(5);
  }
  // Members who joined at the same time, as both do in a direct conversation, are ordered by user
  // id.
  Statement members(connection_,
                    "SELECT m.user_id, u.display_name FROM conversation_members m "
                    "JOIN users u ON u.id = m.user_id WHERE m.conversation_id = ?1 "
                    "ORDER BY m.joined_at, m.user_id");
  members.bind(1, conversation_id);
  while (members.step()) conversation.members.push_back({members.text(0), members.text(1)});
  return conversation;
}

bool ConversationStore::add_direct_conversation(const std::string& id,
                                                const std::string& creator_id,
                                                const std::string& other_id, std::int64_t now) {
  // The row is inserted before its members because its unique direct_key settles who creates the
  // conversation. When the pair has one already, no row is added and the return comes before any
  // member is written. ?4 fills both times, so a new conversation counts as active from its
  // creation.
  Statement insert(connection_,
                   "INSERT INTO conversations (id, kind, title, direct_key, created_by, "
                   "created_at, last_activity_at) VALUES (?1, 'direct', '', ?2, ?3, ?4, ?4) "
                   "ON CONFLICT (direct_key) DO NOTHING");
  if (insert.bind_all(id, direct_key(creator_id, other_id), creator_id, now).run() != 1)
    return false;
  add_member(id, creator_id, "member", now);
  add_member(id, other_id, "member", now);
  return true;
}

std::optional<std::string> ConversationStore::direct_conversation_id(const std::string& user_id,
                                                                     const std::string& other_id) {
  Statement query(connection_, "SELECT id FROM conversations WHERE direct_key = ?1");
  // The arguments may come in either order, since direct_key sorts them.
  query.bind(1, direct_key(user_id, other_id));
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

void ConversationStore::add_group_conversation(const std::string& id, const std::string& title,
                                               const std::string& creator_id, std::int64_t now) {
  // The direct_key is NULL because unique keys treat NULLs as distinct, so groups never collide
  // with each other or with a pair.
  Statement insert(connection_,
                   "INSERT INTO conversations (id, kind, title, direct_key, created_by, "
                   "created_at, last_activity_at) VALUES (?1, 'group', ?2, NULL, ?3, ?4, ?4)");
  insert.bind_all(id, title, creator_id, now).run();
}

void ConversationStore::add_member(const std::string& conversation_id, const std::string& user_id,
                                   std::string_view role, std::int64_t now) {
  // Without a conflict clause, a row that breaks a constraint is not quietly skipped as it is in
  // the inserts above. The joined_at written here sets the member's place in conversation_seen_by.
  Statement insert(connection_,
                   "INSERT INTO conversation_members (conversation_id, user_id, role, joined_at) "
                   "VALUES (?1, ?2, ?3, ?4)");
  insert.bind_all(conversation_id, user_id, role, now).run();
}

bool ConversationStore::is_blocked_in_direct(const std::string& conversation_id,
                                             const std::string& user_id) {
  // Here m is the other member and k is that member's contact entry for the user. In a direct
  // conversation of A and B, asking for A looks for B's entry about A; A having blocked B does not
  // count. The kind condition keeps blocks from having an effect in groups.
  Statement blocked(connection_,
                    "SELECT 1 FROM conversations c JOIN conversation_members m "
                    "ON m.conversation_id = c.id AND m.user_id <> ?2 JOIN contacts k "
                    "ON k.owner_id = m.user_id AND k.user_id = ?2 AND k.blocked = 1 "
                    "WHERE c.id = ?1 AND c.kind = 'direct'");
  blocked.bind_all(conversation_id, user_id);
  return blocked.step();
}

std::optional<MessageRecord> ConversationStore::stored_message_by_client_id(
    const std::string& conversation_id, const std::string& sender_user_id,
    const std::string& client_message_id) {
  // All three values must match, so the same client message id from another sender or in another
  // conversation is a different message.
  Statement existing(connection_, "SELECT " KIVD_MESSAGE_COLUMNS
                                  " FROM messages WHERE conversation_id = ?1 AND "
                                  "sender_user_id = ?2 AND client_message_id = ?3");
  existing.bind_all(conversation_id, sender_user_id, client_message_id);
  if (!existing.step()) return std::nullopt;
  return read_message(existing);
}

bool ConversationStore::add_message(const MessageRecord& message) {
  // Never back in time when two messages are stored at once. PostgreSQL does both in one round
  // trip (the conversation's row lock is held from here to the commit).
  if (connection_.backend() == Backend::postgres) {
    // The update depends on a row in added, so a duplicate leaves the activity time alone.
    // PostgreSQL runs touched to completion although the final SELECT does not read it.
    Statement insert(connection_,
                     "WITH added AS (INSERT INTO messages (id, conversation_id, sender_user_id, "
                     "kind, body, client_message_id, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO NOTHING RETURNING 1), "
                     "touched AS (UPDATE conversations "
                     "SET last_activity_at = greatest(last_activity_at, ?7) "
                     "WHERE id = ?2 AND EXISTS (SELECT 1 FROM added)) "
                     "SELECT count(*) FROM added");
    insert.bind_all(message.id, message.conversation_id, message.sender_user_id, message.kind,
                    message.body, message.client_message_id, message.created_at);
    // An aggregate without GROUP BY yields exactly one row, so the result of step() needs no
    // check: the count is 1 for a stored message and 0 for a duplicate.
    insert.step();
    return insert.integer(0) != 0;
  }
  // The insert comes first so that a duplicate returns before the conversation is touched. The
  // temporary statement is reset at the end of the condition, before the update runs.
  if (Statement(connection_,
                "INSERT INTO messages (id, conversation_id, sender_user_id, kind, body, "
                "client_message_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                "ON CONFLICT DO NOTHING")
          .bind_all(message.id, message.conversation_id, message.sender_user_id, message.kind,
                    message.body, message.client_message_id, message.created_at)
          .run() == 0)
    return false;
  // Taking the larger time keeps the activity from moving back: with 200 stored, a message created
  // at 150 leaves 200.
  Statement(connection_,
            Sql{"UPDATE conversations SET last_activity_at = max(last_activity_at, ?2) "
                "WHERE id = ?1",
                "UPDATE conversations SET last_activity_at = greatest(last_activity_at, ?2) "
                "WHERE id = ?1"})
      .bind_all(message.conversation_id, message.created_at)
      .run();
  return true;
}

std::optional<std::int64_t> ConversationStore::message_position(
    const std::string& message_id, const std::string& conversation_id) {
  // Matching the conversation as well keeps a message id from elsewhere from serving as a position
  // in this one.
  Statement anchor(connection_, "SELECT seq FROM messages WHERE id = ?1 AND conversation_id = ?2");
  anchor.bind_all(message_id, conversation_id);
  if (!anchor.step()) return std::nullopt;
  return anchor.integer(0);
}

std::vector<MessageRecord> ConversationStore::messages_before(const std::string& conversation_id,
                                                              std::int64_t position,
                                                              std::int64_t limit) {
  // The bound is exclusive, so the message at the position is not repeated on the next page. With
  // seq 1 to 9, position 8 and limit 3 give 7, 6, 5; the position of the last one then gives 4, 3,
  // 2.
  Statement query(connection_, "SELECT " KIVD_MESSAGE_COLUMNS
                               " FROM messages WHERE conversation_id = ?1 AND seq < ?2 "
                               "ORDER BY seq DESC LIMIT ?3");
  query.bind_all(conversation_id, position, limit);
  std::vector<MessageRecord> messages;
  while (query.step()) messages.push_back(read_message(query));
  return messages;
}

}  // namespace kivd

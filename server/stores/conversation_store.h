#pragma once
// Contacts, conversations, their members and their messages.
#include "stores/db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivd {

struct ContactRecord {
  std::string user_id;
  std::string alias;
  bool favorite = false;
  bool blocked = false;
  std::int64_t created_at = 0;
};

// What adding a contact sets; on a contact that exists already, only what is given changes.
struct ContactChanges {
  std::optional<std::string> alias;
  std::optional<bool> favorite;
  std::optional<bool> blocked;
};

struct MemberRecord {
  std::string user_id;
  std::string display_name;
};

// A conversation as one of its members sees it: their role in it, and every member in the order
// they joined.
struct ConversationRecord {
  std::string id;
  std::string kind;  // direct or group
  std::string title;
  std::string role;  // the viewer's: owner or member
  std::int64_t created_at = 0;
  std::int64_t last_activity_at = 0;
  std::vector<MemberRecord> members;
};

struct MessageRecord {
  std::string id;
  std::string kind;
  std::string body;
  std::string conversation_id;
  std::string sender_user_id;
  std::int64_t created_at = 0;
  std::string client_message_id;
};

class ConversationStore {
 public:
  explicit ConversationStore(Connection& connection) : connection_(connection) {}

  std::vector<ContactRecord> contacts_of(const std::string& owner_id);
  std::optional<ContactRecord> contact(const std::string& owner_id, const std::string& user_id);
  // Adds the contact with what `changes` gives (the rest empty or false), or, when the owner has
  // them already, changes what is given and keeps the rest. True when it was added.
  bool add_or_change_contact(const std::string& owner_id, const std::string& user_id,
                             const ContactChanges& changes, std::int64_t now);
  bool has_blocked(const std::string& owner_id, const std::string& user_id);

  bool is_member(const std::string& conversation_id, const std::string& user_id);
  std::vector<std::string> member_ids(const std::string& conversation_id);
  // The user's conversations, the most recently active first, at most `limit` of them.
  std::vector<std::string> recent_conversation_ids(const std::string& user_id, std::int64_t limit);
  // Empty when there is no such conversation or the viewer is not one of its members.
  std::optional<ConversationRecord> conversation_seen_by(const std::string& conversation_id,
                                                         const std::string& viewer_id);
  // The direct conversation of the two users, with both as members; false, and nothing written,
  // when they have one already. The pair's unique key decides, also between servers.
  bool add_direct_conversation(const std::string& id, const std::string& creator_id,
                               const std::string& other_id, std::int64_t now);
  std::optional<std::string> direct_conversation_id(const std::string& user_id,
                                                    const std::string& other_id);
  // A group without members; add_member adds them.
  void add_group_conversation(const std::string& id, const std::string& title,
                              const std::string& creator_id, std::int64_t now);
  void add_member(const std::string& conversation_id, const std::string& user_id,
                  std::string_view role, std::int64_t now);

  // True when the conversation is a direct one whose other member has blocked the user.
  bool is_blocked_in_direct(const std::string& conversation_id, const std::string& user_id);
  // The message the sender stored earlier under the same client message id.
  std::optional<MessageRecord> stored_message_by_client_id(const std::string& conversation_id,
                                                           const std::string& sender_user_id,
                                                           const std::string& client_message_id);
  // Stores the message and moves its conversation's last activity up to it (never back); false,
  // and nothing written, when the sender stored one with its client message id already.
  bool add_message(const MessageRecord& message);
  // The message's place in the conversation's order; empty when it is not one of its messages.
  std::optional<std::int64_t> message_position(const std::string& message_id,
                                               const std::string& conversation_id);
  // The conversation's messages before `position` (see message_position), the newest first, at
  // most `limit` of them.
  std::vector<MessageRecord> messages_before(const std::string& conversation_id,
                                             std::int64_t position, std::int64_t limit);

 private:
  Connection& connection_;
};

}  // namespace kivd

#pragma once
#include "handlers/handler_context.h"

#include <string>
#include <vector>

namespace kivd {

// The events one transaction announces. On PostgreSQL they are written in that transaction and
// announced to every server at its commit; on SQLite they reach this server's hub once it has
// committed. Either way a change and its events land together or not at all.
class Announcements {
 public:
  void add(const char* kind, const Json& data, std::vector<std::string> user_ids) {
    events_.push_back({kind, data, std::move(user_ids)});
  }

  // What in_transaction below does with them: forgets them when the transaction starts again,
  // writes them inside it after the handler's own writes, and hands them on after the commit.
  void clear() { events_.clear(); }
  void write(const EventOutlet& outlet, Connection& connection);
  void committed(const EventOutlet& outlet, Connection& connection);

 private:
  std::vector<Announcement> events_;
};

// in_transaction for a handler whose change announces events: `body` takes the Announcements to
// add them to, and returns a value. Each run of `body` (it may run again) starts with none.
template <typename Body>
auto in_transaction(const EventOutlet& outlet, Connection& connection, Body&& body) {
  Announcements announcements;
  auto result = in_transaction(connection, [&] {
    announcements.clear();
    auto made = body(announcements);
    announcements.write(outlet, connection);
    return made;
  });
  announcements.committed(outlet, connection);
  return result;
}

}  // namespace kivd

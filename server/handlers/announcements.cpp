#include "handlers/announcements.h"

namespace kivd {

void Announcements::write(Context& context, Connection& connection) {
  if (context.relay) EventRelay::write(connection, events_);
}

void Announcements::committed(Context& context, Connection& connection) {
  if (context.relay) {
    if (!events_.empty()) context.relay->committed(connection);
    return;
  }
  for (auto& event : events_)
    context.events.publish(event.kind.c_str(), event.data, std::move(event.user_ids));
}

}  // namespace kivd

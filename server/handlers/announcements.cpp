#include "handlers/announcements.h"

#include <exception>

namespace kivd {

void Announcements::write(Context& context, Connection& connection) {
  if (context.relay) EventRelay::write(connection, events_);
}

void Announcements::committed(Context& context, Connection& connection) {
  if (context.relay) {
    // The change is committed by now: a prune that fails is only tried again later.
    try {
      if (!events_.empty()) context.relay->prune_if_due(connection);
    } catch (const std::exception&) {
    }
    return;
  }
  for (auto& event : events_)
    context.events.publish(event.kind.c_str(), event.data, std::move(event.user_ids));
}

}  // namespace kivd

#include "handlers/announcements.h"

#include <exception>

namespace kivd {

void Announcements::write(const EventOutlet& outlet, Connection& connection) {
  if (outlet.relay) EventRelay::write(connection, events_);
}

void Announcements::committed(const EventOutlet& outlet, Connection& connection) {
  if (outlet.relay) {
    // The change is committed by now: a prune that fails is only tried again later.
    try {
      if (!events_.empty()) outlet.relay->prune_if_due(connection);
    } catch (const std::exception&) {
    }
    return;
  }
  for (auto& event : events_)
    outlet.events.publish(event.kind.c_str(), event.data, std::move(event.user_ids));
}

}  // namespace kivd

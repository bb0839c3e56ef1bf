/*
 * Hands a transaction's events to the relay or to the local hub: without a relay, write does
 * nothing and committed publishes, moving the user lists out.
 */
#include "handlers/announcements.h"

namespace kivd {

void Announcements::write(const EventOutlet& outlet, Connection& connection) {
  if (outlet.relay) EventRelay::write(connection, events_);
}

void Announcements::committed(const EventOutlet& outlet, Connection& connection) {
  if (outlet.relay) {
    if (!events_.empty()) outlet.relay->committed(connection);
    return;
  }
  for (auto& event : events_)
    outlet.events.publish(event.kind.c_str(), event.data, std::move(event.user_ids));
}

}  // namespace kivd

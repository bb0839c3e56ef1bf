// GET /v1/events: the signed-in user's live events as Server-Sent Events.
#include "handlers/accounts.h"
#include "handlers/routes.h"
#include "live/events.h"

#include <chrono>
#include <memory>
#include <string>

namespace kivd {

namespace {

// Writes one frame: id, event and data lines, ended by a blank line. Kind and data must hold no
// line breaks, since a line break ends a field. The id is what a reconnecting client sends back as
// Last-Event-ID.
void append_frame(std::string& out, const Delivery& delivery) {
  out += "id: ";
  out += std::to_string(delivery.id);
  out += "\nevent: ";
  out += delivery.event->kind;
  out += "\ndata: ";
  out += delivery.event->data;
  out += "\n\n";
}

// One user's events as a Server-Sent Events body.
class EventFeed : public StreamBody {
 public:
  explicit EventFeed(std::unique_ptr<EventHub::Subscription> subscription)
      : subscription_(std::move(subscription)) {}

  void on_wake(std::function<void()> wake) override { subscription_->on_wake(std::move(wake)); }

  // The state is looked at before the deliveries, so once the subscription is no longer open,
  // whatever was taken with it is not written. While open, Next::more says that events are still
  // waiting beyond max_bytes, and Next::wait that there are none for now.
  Next take(std::string& out, std::size_t max_bytes) override {
    using State = EventHub::Subscription::State;
    State state = State::open;
    bool more = false;
    const auto deliveries = subscription_->take(state, max_bytes, more);
    if (state == State::closed) return Next::hang_up;  // stopping: hang up now
    if (state != State::open) return Next::finish;     // logged out, or the user's oldest stream
    for (const auto& delivery : deliveries) append_frame(out, delivery);
    return more ? Next::more : Next::wait;
  }

 private:
  std::unique_ptr<EventHub::Subscription> subscription_;
};

void open_stream(const EventStreamContext& context, const Request& request, Response& response) {
  const Authenticated session = authenticate_session(context, request);
  // A HEAD request gets the status and headers without opening a subscription.
  if (request.method != "HEAD") {
    EventHub::Refusal refusal = EventHub::Refusal::none;
    const std::string last_event_id = request.get_header_value("Last-Event-ID");
    auto subscription = context.relay
                            ? context.relay->subscribe(session.account.id, session.token_hash,
                                                       last_event_id, refusal)
                            : context.events.subscribe(session.account.id, session.token_hash,
                                                       last_event_id, refusal);
    if (refusal == EventHub::Refusal::busy)
      throw ApiError(503, "busy", "Too many open event streams; try again later.");
    if (!subscription) throw ApiError(503, "busy");
    // A logout between the check above and subscribing would have found no stream to end.
    authenticate(context, request);

    // Until here the subscription belongs to a local variable, so a refusal by the second check
    // destroys it; from here the feed owns it.
    auto feed = std::make_unique<EventFeed>(std::move(subscription));
    // A line that starts with a colon is a comment in Server-Sent Events, so clients ignore it.
    feed->heartbeat = ": keep-alive\n\n";
    feed->heartbeat_every = std::chrono::seconds(context.options.events_keepalive_seconds);
    // The session's expiry is in milliseconds since the epoch, and the stream is given the same
    // end, so it does not outlast the sign-in that opened it.
    feed->ends_at =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(session.expires_at));
    response.stream = std::move(feed);
  }
  response.status = 200;
  response.content_type = "text/event-stream";
  response.set_header("Cache-Control", "no-store");
}

}  // namespace

void add_event_routes(Router& router, const EventStreamContext& context) {
  router.get("/v1/events", guarded([context](const auto& request, auto& response) {
               open_stream(context, request, response);
             }));
}

}  // namespace kivd

// The live event stream: GET /v1/events as Server-Sent Events, and the hub behind it.
#include "events.h"

#include "accounts.h"
#include "clock.h"
#include "routes.h"
#include "worker_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <system_error>

namespace kivd {

// ---- hub ---------------------------------------------------------------------------------------

EventHub::Subscription::Subscription(EventHub& hub, std::string user_id, std::string token_hash)
    : hub_(hub), user_id_(std::move(user_id)), token_hash_(std::move(token_hash)) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventHub::Subscription::~Subscription() {
  {
    std::lock_guard lock(hub_.mutex_);
    auto [first, last] = hub_.by_user_.equal_range(user_id_);
    for (auto it = first; it != last; ++it) {
      if (it->second == this) {
        hub_.by_user_.erase(it);
        break;
      }
    }
  }
  ::close(wake_fd_);
}

void EventHub::Subscription::wake() { eventfd_write(wake_fd_, 1); }

bool EventHub::Subscription::drain_wake() {
  eventfd_t count = 0;
  return eventfd_read(wake_fd_, &count) == 0 && count > 0;
}

std::vector<std::shared_ptr<const Event>> EventHub::Subscription::take(State& state) {
  std::vector<std::shared_ptr<const Event>> out;
  std::lock_guard lock(hub_.mutex_);
  const bool woken = drain_wake();
  state = state_;
  if (state_ != State::open) return out;
  // Events are added and their users woken under this lock, and the signal is cleared under it
  // too: without the signal, nothing for this user was added since the last look. An idle
  // stream (a keep-alive, say) then skips the events of everyone else instead of reading them
  // all, under the lock every send needs.
  if (!woken && looked_ && !resync_) {
    cursor_ = hub_.last_id_;
    return out;
  }
  looked_ = true;
  // Fell so far behind that events meant for it were dropped: the client must reload.
  if (cursor_ < hub_.kept_after_) {
    resync_ = hub_.resync_event();
    cursor_ = resync_->id;
  }
  if (resync_) out.push_back(std::move(resync_));
  resync_.reset();
  auto from = std::upper_bound(hub_.kept_.begin(), hub_.kept_.end(), cursor_,
                               [](std::int64_t id, const auto& event) { return id < event->id; });
  for (; from != hub_.kept_.end(); ++from) {
    const auto& users = (*from)->user_ids;
    if (std::binary_search(users.begin(), users.end(), user_id_)) out.push_back(*from);
  }
  cursor_ = hub_.last_id_;
  return out;
}

EventHub::EventHub(Limits limits) : limits_(limits) {
  using namespace std::chrono;
  last_id_ = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  kept_after_ = last_id_;
}

std::shared_ptr<const Event> EventHub::resync_event() {
  auto event = std::make_shared<Event>();
  event->id = ++last_id_;
  event->kind = "resync";
  event->data = "{}";
  event->at = std::chrono::steady_clock::now();
  return event;
}

void EventHub::prune() {
  const auto oldest = std::chrono::steady_clock::now() - limits_.keep_for;
  while (!kept_.empty() && (kept_.size() > limits_.max_kept || kept_.front()->at < oldest)) {
    kept_after_ = kept_.front()->id;
    kept_.pop_front();
  }
}

void EventHub::publish(const char* kind, const Json& data, std::vector<std::string> user_ids) {
  std::sort(user_ids.begin(), user_ids.end());
  user_ids.erase(std::unique(user_ids.begin(), user_ids.end()), user_ids.end());
  if (user_ids.empty()) return;
  auto event = std::make_shared<Event>();
  event->kind = kind;
  event->data = data.dump();
  event->user_ids = std::move(user_ids);

  std::lock_guard lock(mutex_);
  // The id is taken and the event appended under one lock: a stream that has looked at every
  // id up to N never sees a smaller id appear later.
  event->id = ++last_id_;
  event->at = std::chrono::steady_clock::now();
  kept_.push_back(event);
  prune();
  for (const auto& user_id : event->user_ids) {
    auto [first, last] = by_user_.equal_range(user_id);
    for (auto it = first; it != last; ++it) it->second->wake();
  }
}

void EventHub::revoke(const std::string& token_hash) {
  std::lock_guard lock(mutex_);
  for (auto& [user_id, subscription] : by_user_) {
    if (subscription->token_hash_ == token_hash) {
      subscription->state_ = Subscription::State::revoked;
      subscription->wake();
    }
  }
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [user_id, subscription] : by_user_) {
    subscription->state_ = Subscription::State::closed;
    subscription->wake();
  }
}

std::unique_ptr<EventHub::Subscription> EventHub::subscribe(const std::string& user_id,
                                                            const std::string& token_hash,
                                                            const std::string& last_event_id) {
  auto subscription = std::make_unique<Subscription>(*this, user_id, token_hash);
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      if (last_event_id.empty()) {
        subscription->cursor_ = last_id_;
      } else {
        std::int64_t last_seen = 0;
        const char* end = last_event_id.data() + last_event_id.size();
        const auto [stop, error] = std::from_chars(last_event_id.data(), end, last_seen);
        // Resumable when every event after it is still kept; an id this run never gave out
        // (an earlier run's, or none at all) is answered with resync as well.
        if (error == std::errc() && stop == end && last_seen >= kept_after_ && last_seen <= last_id_) {
          subscription->cursor_ = last_seen;
        } else {
          subscription->resync_ = resync_event();
          subscription->cursor_ = subscription->resync_->id;
        }
      }
      by_user_.emplace(user_id, subscription.get());
      return subscription;
    }
  }
  return nullptr;  // destroyed outside the lock: its destructor takes it
}

// ---- endpoint ----------------------------------------------------------------------------------

namespace {

void append_frame(std::string& out, const Event& event) {
  out += "id: ";
  out += std::to_string(event.id);
  out += "\nevent: ";
  out += event.kind;
  out += "\ndata: ";
  out += event.data;
  out += "\n\n";
}

// The connection's socket, watched while the stream is idle so that a client who hangs up frees
// its thread at once instead of at the next failed write. -1 when it cannot be told for sure.
int client_socket(const httplib::Request& request) {
  if (request.ssl == nullptr) return -1;
  const int socket = SSL_get_fd(request.ssl);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (socket < 0 || getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
  int port = -1;
  if (peer.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
  if (peer.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
  return port == request.remote_port ? socket : -1;
}

class Stream {
 public:
  Stream(WorkerPool::StreamSlot slot, std::unique_ptr<EventHub::Subscription> subscription,
         int socket, std::int64_t expires_at, std::chrono::seconds keep_alive)
      : slot_(std::move(slot)),
        subscription_(std::move(subscription)),
        socket_(socket),
        expires_at_(expires_at),
        keep_alive_(keep_alive) {}

  // Writes until the stream ends; false drops the connection.
  bool run(httplib::DataSink& sink) {
    try {
      return serve(sink);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "kivd: event stream failed: %s\n", failure.what());
      return false;
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool serve(httplib::DataSink& sink) {
    auto last_write = Clock::now();
    auto write = [&](const std::string& text) {
      if (!sink.write(text.data(), text.size())) return false;
      last_write = Clock::now();
      return true;
    };
    std::string text;
    for (;;) {
      EventHub::Subscription::State state;
      const auto events = subscription_->take(state);
      if (state == EventHub::Subscription::State::closed) return false;  // stopping: hang up now
      if (state == EventHub::Subscription::State::revoked) {
        sink.done();
        return true;
      }
      if (!events.empty()) {
        text.clear();
        for (const auto& event : events) append_frame(text, *event);
        if (!write(text)) return false;
        continue;
      }
      const std::int64_t until_expiry = expires_at_ - now_ms();
      if (until_expiry <= 0) {
        sink.done();
        return true;
      }
      const auto until_keep_alive =
          std::chrono::duration_cast<std::chrono::milliseconds>(last_write + keep_alive_ - Clock::now())
              .count();
      if (until_keep_alive <= 0) {
        if (!write(": keep-alive\n\n")) return false;
        continue;
      }
      // Wait for an event, the keep-alive, the token's expiry, or the client hanging up. A
      // client sends nothing after its request on a stream, so anything readable is the end.
      pollfd watched[2] = {{subscription_->wake_fd(), POLLIN, 0}, {socket_, POLLIN | POLLRDHUP, 0}};
      const auto timeout = std::min<std::int64_t>({until_keep_alive, until_expiry, INT_MAX});
      if (poll(watched, 2, static_cast<int>(timeout)) < 0 && errno != EINTR) return false;
      if (watched[1].revents != 0) return false;
    }
  }

  WorkerPool::StreamSlot slot_;  // the budget place is free again when the stream is destroyed
  std::unique_ptr<EventHub::Subscription> subscription_;
  int socket_;
  std::int64_t expires_at_;
  std::chrono::seconds keep_alive_;
};

void open_stream(Context& context, const httplib::Request& request, httplib::Response& response) {
  const Authenticated session = authenticate_session(context, request);
  auto slot = WorkerPool::begin_stream();
  if (!slot) throw ApiError(503, "busy", "Too many open event streams; try again later.");
  std::unique_ptr<EventHub::Subscription> subscription;
  try {
    subscription = context.events.subscribe(session.account.id, session.token_hash,
                                            request.get_header_value("Last-Event-ID"));
  } catch (const std::system_error&) {
    // no file descriptor left for the wake-up signal
  }
  if (!subscription) throw ApiError(503, "busy");
  // A logout between the check above and subscribing would have found no stream to end.
  authenticate(context, request);

  auto stream = std::make_shared<Stream>(std::move(*slot), std::move(subscription),
                                         client_socket(request), session.expires_at,
                                         std::chrono::seconds(context.options.events_keepalive_seconds));
  response.status = 200;
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [stream](std::size_t, httplib::DataSink& sink) { return stream->run(sink); });
}

}  // namespace

void add_event_routes(httplib::Server& server, Context& context) {
  server.Get("/v1/events", guarded([&context](const auto& request, auto& response) {
               open_stream(context, request, response);
             }));
}

}  // namespace kivd

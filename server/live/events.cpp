// The hub of live events: what has happened, for the users it concerns, until their streams take
// it.
#include "live/events.h"

#include <algorithm>
#include <charconv>

namespace kivd {

// ---- hub ---------------------------------------------------------------------------------------

namespace {

std::int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const std::shared_ptr<const Event>& resync_event() {
  static const auto event = [] {
    auto made = std::make_shared<Event>();
    made->kind = "resync";
    made->data = "{}";
    return std::shared_ptr<const Event>(std::move(made));
  }();
  return event;
}

}  // namespace

EventHub::Subscription::Subscription(EventHub& hub, std::string user_id, std::string token_hash,
                                     std::uint64_t serial)
    : hub_(hub),
      user_id_(std::move(user_id)),
      token_hash_(std::move(token_hash)),
      serial_(serial) {}

EventHub::Subscription::~Subscription() {
  std::lock_guard lock(hub_.mutex_);
  if (state_ == State::open) --hub_.open_streams_;
  if (page_asked_ && hub_.reader_) hub_.reader_->cancel(serial_);
  auto log = hub_.users_.find(user_id_);
  if (log == hub_.users_.end()) return;
  auto& streams = log->second.streams;
  streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
  hub_.forget_if_unused(user_id_);
}

void EventHub::Subscription::on_wake(std::function<void()> wake) {
  std::lock_guard lock(hub_.mutex_);
  wake_callback_ = std::move(wake);
}

void EventHub::Subscription::wake() {
  if (woken_) return;  // already told, not yet taken
  woken_ = true;
  if (wake_callback_) wake_callback_();
}

void EventHub::Subscription::resync(std::vector<Delivery>& out, UserLog& log) {
  resync_ = false;
  page_.clear();
  page_through_ = 0;
  // A shared hub's ids are the database's: the resync stands at the one it gave, or at the last
  // one this hub knows of.
  const std::int64_t id = !hub_.shared_ ? ++log.last_id : resync_id_ ? resync_id_ : log.last_id;
  resync_id_ = 0;
  out.push_back({id, resync_event()});
  cursor_ = id;
}

std::vector<Delivery> EventHub::Subscription::take(State& state, std::size_t max_bytes,
                                                   bool& more) {
  std::vector<Delivery> out;
  more = false;
  std::lock_guard lock(hub_.mutex_);
  state = state_;
  if (state_ != State::open || !woken_) return out;
  woken_ = false;
  UserLog& log = hub_.users_.at(user_id_);  // kept while it has a stream
  // Fell so far behind that events meant for it were dropped: the client must reload. A shared
  // hub reads them from the database instead (below), which tells whether it still keeps them.
  if (!hub_.shared_ && cursor_ < log.dropped_through) resync_ = true;
  if (resync_) resync(out, log);
  std::size_t bytes = 0;
  // Whether `next` goes out with this call; when it does not, the rest waits for the next call.
  auto fits = [&](const Delivery& next) {
    if (out.empty() || bytes + next.event->data.size() <= max_bytes) {
      bytes += next.event->data.size();
      return true;
    }
    more = true;
    woken_ = true;
    return false;
  };
  while (!page_.empty()) {
    if (!fits(page_.front())) return out;
    cursor_ = page_.front().id;
    out.push_back(std::move(page_.front()));
    page_.pop_front();
  }
  cursor_ = std::max(cursor_, page_through_);
  if (resync_after_page_) {
    resync_after_page_ = false;
    resync(out, log);
  }
  if (cursor_ < log.dropped_through) {
    // What follows is older than what this hub holds: the database has it, or tells that it no
    // longer does. A page at a time, about what one call takes, so that a stream that is not read
    // holds no more than that.
    if (!hub_.reader_) {
      resync(out, log);  // nowhere to read them from
    } else {
      if (!page_asked_) {
        page_asked_ = true;
        hub_.reader_->request({user_id_, serial_, cursor_, max_bytes});
      }
      return out;
    }
  }
  auto from = std::upper_bound(log.kept.begin(), log.kept.end(), cursor_,
                               [](std::int64_t id, const Delivery& kept) { return id < kept.id; });
  for (; from != log.kept.end(); ++from) {
    if (!fits(*from)) break;
    out.push_back(*from);
    cursor_ = from->id;
  }
  return out;
}

EventHub::EventHub(Limits limits, bool shared) : limits_(limits), shared_(shared) {}

EventHub::UserLog& EventHub::user_log(const std::string& user_id) {
  auto [log, made] = users_.try_emplace(user_id);
  if (made && !shared_) {
    log->second.last_id = std::max(now_us(), forgotten_through_);
    // Whatever this user was given before is gone.
    log->second.dropped_through = log->second.last_id;
  }
  return log->second;
}

void EventHub::forget_if_unused(const std::string& user_id) {
  auto log = users_.find(user_id);
  // A shared hub's log of a user without a stream here is no longer brought up to date: a stream
  // opened later starts from the database. What it kept leaves with the oldest (prune()).
  if (log == users_.end() || !log->second.streams.empty() ||
      (!shared_ && !log->second.kept.empty()))
    return;
  forgotten_through_ = std::max(forgotten_through_, log->second.last_id);
  users_.erase(log);
}

void EventHub::prune() {
  const auto oldest = std::chrono::steady_clock::now() - limits_.keep_for;
  while (!kept_.empty() && (kept_.size() > limits_.max_kept ||
                            kept_bytes_ > limits_.max_kept_bytes || kept_.front()->at < oldest)) {
    const std::shared_ptr<const Event> event = std::move(kept_.front());
    kept_.pop_front();
    kept_bytes_ -= event->bytes;
    for (const auto& user_id : event->user_ids) {
      auto log = users_.find(user_id);
      if (log == users_.end() || log->second.kept.empty() ||
          log->second.kept.front().event != event)
        continue;  // a log begun again since
      log->second.dropped_through = log->second.kept.front().id;
      log->second.kept.pop_front();
      forget_if_unused(user_id);
    }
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
  event->bytes = sizeof(Event) + event->kind.size() + event->data.size();
  for (const auto& user_id : event->user_ids) event->bytes += user_id.size() + 2 * sizeof(Delivery);

  std::lock_guard lock(mutex_);
  // Ids are given and the event appended under one lock: a stream that has taken every id up to
  // N never sees a smaller id appear later.
  event->at = std::chrono::steady_clock::now();
  kept_.push_back(event);
  kept_bytes_ += event->bytes;
  for (const auto& user_id : event->user_ids) {
    UserLog& log = user_log(user_id);
    log.kept.push_back({++log.last_id, event});
    for (Subscription* stream : log.streams) stream->wake();
  }
  prune();
}

void EventHub::end_stream(Subscription& subscription, Subscription::State state) {
  if (subscription.state_ == Subscription::State::open) --open_streams_;
  subscription.state_ = state;
  subscription.woken_ = false;
  subscription.wake();
}

void EventHub::revoke(const std::string& token_hash) {
  std::lock_guard lock(mutex_);
  for (auto& [user_id, log] : users_)
    for (Subscription* stream : log.streams)
      if (stream->token_hash_ == token_hash && stream->state_ == Subscription::State::open)
        end_stream(*stream, Subscription::State::revoked);
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [user_id, log] : users_)
    for (Subscription* stream : log.streams) end_stream(*stream, Subscription::State::closed);
}

std::unique_ptr<EventHub::Subscription> EventHub::open(const std::string& user_id,
                                                       const std::string& token_hash,
                                                       Refusal& refusal) {
  refusal = Refusal::none;
  if (closed_) {
    refusal = Refusal::closed;
    forget_if_unused(user_id);
    return nullptr;
  }
  UserLog& log = users_.at(user_id);
  // A client that changed networks may leave streams behind that nobody reads any more: the
  // user's newest streams win over their oldest, never over someone else's.
  std::size_t open = 0;
  for (Subscription* stream : log.streams) open += stream->state_ == Subscription::State::open;
  for (Subscription* stream : log.streams) {
    if (open < limits_.max_streams_per_user) break;
    if (stream->state_ != Subscription::State::open) continue;
    end_stream(*stream, Subscription::State::superseded);
    --open;
  }
  if (open_streams_ >= limits_.max_streams) {
    refusal = Refusal::busy;
    forget_if_unused(user_id);
    return nullptr;
  }
  std::unique_ptr<Subscription> subscription(
      new Subscription(*this, user_id, token_hash, ++next_serial_));
  subscription->cursor_ = log.last_id;
  log.streams.push_back(subscription.get());
  ++open_streams_;
  return subscription;
}

std::unique_ptr<EventHub::Subscription> EventHub::subscribe(const std::string& user_id,
                                                            const std::string& token_hash,
                                                            const std::string& last_event_id,
                                                            Refusal& refusal) {
  std::lock_guard lock(mutex_);
  UserLog& log = user_log(user_id);
  auto subscription = open(user_id, token_hash, refusal);
  if (!subscription || last_event_id.empty()) return subscription;
  std::int64_t last_seen = 0;
  const char* end = last_event_id.data() + last_event_id.size();
  const auto [stop, error] = std::from_chars(last_event_id.data(), end, last_seen);
  // Resumable when every event of this user after it is still kept; an id this user was
  // never given (an earlier run's, someone else's, or none at all) is answered with resync.
  if (error == std::errc() && stop == end && last_seen >= log.dropped_through &&
      last_seen <= log.last_id)
    subscription->cursor_ = last_seen;
  else
    subscription->resync_ = true;
  return subscription;
}

std::unique_ptr<EventHub::Subscription> EventHub::subscribe(const std::string& user_id,
                                                            const std::string& token_hash,
                                                            const StoredBacklog& backlog,
                                                            bool resume, Refusal& refusal) {
  std::lock_guard lock(mutex_);
  const bool made = users_.find(user_id) == users_.end();
  UserLog& log = user_log(user_id);
  if (made) log.last_id = log.dropped_through = backlog.last_id;
  auto subscription = open(user_id, token_hash, refusal);
  if (!subscription || !resume) return subscription;
  if (!backlog.resumable) {
    subscription->resync_ = true;
    subscription->resync_id_ = backlog.resync_id;
    return subscription;
  }
  // What the hub does not hold of the events after it is read from the database as the stream
  // takes them.
  subscription->cursor_ = backlog.resume_after;
  return subscription;
}

std::shared_ptr<const Event> EventHub::make_event(const std::string& user_id, StoredEvent stored) {
  auto event = std::make_shared<Event>();
  event->kind = std::move(stored.kind);
  event->data = std::move(stored.data);
  event->user_ids = {user_id};
  event->at = std::chrono::steady_clock::now();
  event->bytes = sizeof(Event) + event->kind.size() + event->data.size() + user_id.size() +
                 2 * sizeof(Delivery);
  return event;
}

void EventHub::deliver_locked(const std::string& user_id, std::vector<StoredEvent> events) {
  auto found = users_.find(user_id);
  if (found == users_.end()) return;
  UserLog& log = found->second;
  bool added = false;
  for (auto& stored : events) {
    if (stored.id <= log.last_id) continue;  // this hub has it already
    // A gap means the events between were pruned before this hub read them.
    if (log.last_id != 0 && stored.id != log.last_id + 1) log.dropped_through = stored.id - 1;
    log.last_id = stored.id;
    if (stored.kind.empty()) continue;  // another stream's resync
    auto event = make_event(user_id, std::move(stored));
    kept_.push_back(event);
    kept_bytes_ += event->bytes;
    log.kept.push_back({log.last_id, std::move(event)});
    added = true;
  }
  if (!added) return;
  for (Subscription* stream : log.streams) stream->wake();
  prune();
}

void EventHub::deliver(const std::string& user_id, std::vector<StoredEvent> events) {
  std::lock_guard lock(mutex_);
  deliver_locked(user_id, std::move(events));
}

void EventHub::set_backlog_reader(BacklogReader* reader) {
  std::lock_guard lock(mutex_);
  reader_ = reader;
}

EventHub::Subscription* EventHub::find_stream(const std::string& user_id, std::uint64_t serial) {
  auto log = users_.find(user_id);
  if (log == users_.end()) return nullptr;
  for (Subscription* stream : log->second.streams)
    if (stream->serial_ == serial && stream->state_ == Subscription::State::open) return stream;
  return nullptr;
}

void EventHub::page_in(const PageRequest& request, std::vector<StoredEvent> events) {
  // Ids follow one another: the page ends at the first one missing.
  std::deque<Delivery> page;
  std::int64_t through = request.after;
  bool gap = false;
  for (auto& stored : events) {
    if (stored.id != through + 1) {
      gap = true;
      break;
    }
    through = stored.id;
    if (!stored.kind.empty())  // not another stream's resync
      page.push_back({stored.id, make_event(request.user_id, std::move(stored))});
  }
  std::lock_guard lock(mutex_);
  Subscription* stream = find_stream(request.user_id, request.stream);
  if (!stream || !stream->page_asked_ || stream->cursor_ != request.after) return;
  stream->page_asked_ = false;
  const UserLog& log = users_.at(request.user_id);
  // Nothing after the cursor, though this hub knows of later ids: they were pruned.
  if (events.empty() && request.after < log.dropped_through) gap = true;
  if (gap) {
    stream->resync_after_page_ = true;
    // After every id this page or the hub knows of, so that the stream's ids still grow.
    stream->resync_id_ = std::max(log.last_id, events.empty() ? 0 : events.back().id);
  }
  stream->page_ = std::move(page);
  stream->page_through_ = through;
  stream->wake();
}

void EventHub::page_failed(const PageRequest& request) {
  std::lock_guard lock(mutex_);
  Subscription* stream = find_stream(request.user_id, request.stream);
  if (!stream || !stream->page_asked_) return;
  stream->page_asked_ = false;
  end_stream(*stream, Subscription::State::interrupted);
}

std::optional<std::int64_t> EventHub::last_id(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto found = users_.find(user_id);
  if (found == users_.end() || found->second.streams.empty()) return std::nullopt;
  return found->second.last_id;
}

std::vector<std::string> EventHub::users_with_streams() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> users;
  for (const auto& [user_id, log] : users_)
    if (!log.streams.empty()) users.push_back(user_id);
  return users;
}

std::vector<std::string> EventHub::stream_tokens() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> tokens;
  for (const auto& [user_id, log] : users_)
    for (const Subscription* stream : log.streams)
      if (stream->state_ == Subscription::State::open) tokens.push_back(stream->token_hash_);
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

}  // namespace kivd

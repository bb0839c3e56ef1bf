#include "live/event_relay.h"

#include "stores/event_store.h"
#include "stores/postgres_listener.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace kivd {

namespace {

// How often the listener looks up from its socket to see whether it is to stop.
constexpr std::chrono::milliseconds poll_interval(200);
// What is read from the database at once while a server catches up with a user's events.
constexpr std::int64_t catch_up_rows = 1000;
constexpr std::size_t catch_up_bytes = 256 * 1024;
// Rows of one page of a resumed stream's backlog (its bytes are what the stream takes at once),
// and the threads that read them.
constexpr std::int64_t page_rows = 256;
constexpr int page_readers = 2;
// How often kept events are pruned, at most.
constexpr auto prune_every = std::chrono::seconds(10);

}  // namespace

EventRelay::EventRelay(Database& db, std::string uri, EventHub& hub, SessionCache& sessions,
                       EventHub::Limits limits)
    : db_(db), uri_(std::move(uri)), hub_(hub), sessions_(sessions), limits_(limits) {
  hub_.set_backlog_reader(this);
  listener_ = std::thread([this] { listen(); });
  for (int i = 0; i < page_readers; ++i) page_readers_.emplace_back([this] { read_pages(); });
}

EventRelay::~EventRelay() { stop(); }

void EventRelay::stop() {
  hub_.set_backlog_reader(nullptr);
  {
    std::lock_guard lock(pages_mutex_);
    stopping_ = true;
  }
  pages_wake_.notify_all();
  if (listener_.joinable()) listener_.join();
  for (auto& reader : page_readers_)
    if (reader.joinable()) reader.join();
}

void EventRelay::write(Connection& connection, const std::vector<Announcement>& events) {
  std::vector<std::string> texts;
  texts.reserve(events.size());
  for (const auto& event : events) texts.push_back(event.data.dump());
  std::vector<NewEvent> written;
  written.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    std::vector<std::string> user_ids = events[i].user_ids;
    std::sort(user_ids.begin(), user_ids.end());
    user_ids.erase(std::unique(user_ids.begin(), user_ids.end()), user_ids.end());
    written.push_back({events[i].kind, texts[i], std::move(user_ids)});
  }
  EventStore(connection).add_events(written);
}

void EventRelay::announce_logout(Connection& connection, const std::string& token_hash) {
  EventStore(connection).announce_logout(token_hash);
}

void EventRelay::committed(Connection& connection) {
  // The change is committed by now: a prune that fails is only tried again later.
  try {
    prune_if_due(connection);
  } catch (const std::exception&) {
  }
}

void EventRelay::prune_if_due(Connection& connection) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now().time_since_epoch().count();
  auto due = next_prune_.load();
  if (now < due || !next_prune_.compare_exchange_strong(
                       due, now + std::chrono::duration_cast<Clock::duration>(prune_every).count()))
    return;
  in_transaction(connection, [&] {
    EventStore(connection).prune(limits_.keep_for, limits_.max_kept, limits_.max_kept_bytes);
  });
}

std::unique_ptr<EventHub::Subscription> EventRelay::subscribe(const std::string& user_id,
                                                              const std::string& token_hash,
                                                              const std::string& last_event_id,
                                                              EventHub::Refusal& refusal) {
  StoredBacklog backlog;
  const bool resume = !last_event_id.empty();
  {
    auto connection = db_.acquire();
    EventStore store(*connection);
    backlog.last_id = store.last_event_id(user_id);
    std::int64_t last_seen = 0;
    const char* end = last_event_id.data() + last_event_id.size();
    const auto [stop, error] = std::from_chars(last_event_id.data(), end, last_seen);
    if (resume && error == std::errc() && stop == end && last_seen <= backlog.last_id) {
      // Every event after the client's id is still kept when the next one is (they are pruned
      // oldest first), and they are within what a server keeps (pruning runs now and then only);
      // an id the user was never given finds no event right after it. Only their sizes are read
      // here: the events themselves come a page at a time as the stream takes them.
      const KeptAfter kept = store.kept_after(user_id, last_seen);
      const bool within = kept.events <= static_cast<std::int64_t>(limits_.max_kept) &&
                          kept.bytes <= static_cast<std::int64_t>(limits_.max_kept_bytes);
      backlog.resumable = within && (kept.first_id ? *kept.first_id == last_seen + 1
                                                   : last_seen == backlog.last_id);
      backlog.resume_after = last_seen;
    }
    // The resync gets an id of its own after every id the user was given, kept as a placeholder
    // so that the user's ids stay one after another for every server.
    if (resume && !backlog.resumable)
      backlog.resync_id =
          in_transaction(*connection, [&] { return store.add_resync_placeholder(user_id); });
  }
  auto subscription = hub_.subscribe(user_id, token_hash, backlog, resume, refusal);
  // An announcement that came before the stream was in the hub was passed over.
  if (subscription) catch_up({user_id});
  return subscription;
}

void EventRelay::catch_up(const std::set<std::string>& user_ids) {
  // Pages of several users' (about catch_up_bytes in all) on one connection, then the pages go
  // out; users with more come round again.
  std::set<std::string> due = user_ids;
  while (!due.empty()) {
    std::vector<std::pair<std::string, StoredPage>> pages;
    {
      auto connection = db_.acquire();
      EventStore store(*connection);
      std::size_t bytes = 0;
      for (auto user_id = due.begin(); user_id != due.end() && bytes < catch_up_bytes;) {
        if (const auto after = hub_.last_id(*user_id)) {  // else no stream here
          StoredPage page = store.page_after(*user_id, *after, catch_up_bytes, catch_up_rows);
          for (const auto& event : page.events) bytes += event.data.size();
          pages.emplace_back(*user_id, std::move(page));
        }
        user_id = due.erase(user_id);
      }
    }
    for (auto& [user_id, page] : pages) {
      hub_.deliver(user_id, std::move(page.events));
      if (page.more) due.insert(user_id);
    }
  }
}

void EventRelay::request(EventHub::PageRequest request) {
  {
    std::lock_guard lock(pages_mutex_);
    pages_.push_back(std::move(request));
  }
  pages_wake_.notify_one();
}

void EventRelay::cancel(std::uint64_t stream) {
  std::lock_guard lock(pages_mutex_);
  pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                              [stream](const auto& request) { return request.stream == stream; }),
               pages_.end());
}

void EventRelay::read_pages() {
  std::unique_lock lock(pages_mutex_);
  for (;;) {
    pages_wake_.wait(lock, [this] { return stopping_ || !pages_.empty(); });
    if (stopping_) return;
    const EventHub::PageRequest request = std::move(pages_.front());
    pages_.pop_front();
    lock.unlock();
    try {
      StoredPage page;
      {
        auto connection = db_.acquire();
        EventStore store(*connection);
        page = store.page_after(request.user_id, request.after, request.max_bytes, page_rows);
      }
      hub_.page_in(request, std::move(page.events));
    } catch (const std::exception&) {
      hub_.page_failed(request);  // the client resumes on a new stream
    }
    lock.lock();
  }
}

void EventRelay::catch_up_logouts() {
  // Sessions are kept again, read afresh from now on...
  sessions_.resume();
  // ...and a stream whose token was revoked meanwhile ends.
  for (const auto& token_hash : hub_.stream_tokens()) {
    bool live = false;
    {
      auto connection = db_.acquire();
      live = EventStore(*connection).session_is_live(token_hash);
    }
    if (!live) hub_.revoke(token_hash);
  }
}

void EventRelay::listen() {
  // Announcements may have come while there was no connection, the first one included: the
  // server takes streams before its LISTEN is in place. Events and logouts are caught up with
  // once the LISTEN is in place again, so that nothing falls between.
  bool missed = true;
  // Until then, another server's logout goes unheard here: no session is trusted from memory.
  sessions_.suspend();
  while (!stopping_) {
    const auto listener =
        PostgresListener::open(uri_, {EventStore::events_channel, EventStore::logout_channel});
    if (!listener) {
      missed = true;
      // Try again in a second, looking up for stop() meanwhile.
      for (auto waited = std::chrono::milliseconds(0);
           waited < std::chrono::seconds(1) && !stopping_; waited += poll_interval)
        std::this_thread::sleep_for(poll_interval);
      continue;
    }
    std::set<std::string> users;
    bool logouts_missed = false;
    if (missed) {
      for (auto& user_id : hub_.users_with_streams()) users.insert(std::move(user_id));
      logouts_missed = true;
      missed = false;
    }
    const auto notified = [&](std::string_view channel, std::string_view payload) {
      if (channel == EventStore::events_channel) {
        users.emplace(payload);
      } else if (channel == EventStore::logout_channel) {
        const std::string token_hash(payload);
        sessions_.revoke(token_hash);
        hub_.revoke(token_hash);
      }
    };
    while (!stopping_) {
      if (logouts_missed) {
        try {
          catch_up_logouts();
          logouts_missed = false;
        } catch (const std::exception&) {
          // The pool's connection failed: tried again after the next wait.
        }
      }
      try {
        catch_up(users);
        users.clear();
      } catch (const std::exception&) {
        // No connection came free in time, or it failed: these users are caught up after the
        // next wait (reading after what each stream has is safe to repeat).
      }
      if (!listener->wait(poll_interval, notified)) break;
    }
    missed = true;
    sessions_.suspend();
  }
}

}  // namespace kivd

/*
 * Runs one GET /v1/events request on a reader thread and lets a test wait for what it brings. The
 * reader's callbacks store the reply's head and body under mutex_ and notify changed_; the waiting
 * methods sleep on changed_ until the state they need is there or time runs out. Body bytes pass
 * through receive, which cuts them into lines, to dispatch_line, which gathers fields until a
 * blank line queues the event.
 */
#include "event_stream.h"

#include <algorithm>
#include <csignal>

namespace kivd_test {

EventStream::EventStream(int port, const std::string& token, const std::string& last_event_id,
                         const std::string& source)
    : client_("localhost", port) {
  if (source != "127.0.0.1") {
    client_.set_address_family(AF_INET);
    client_.set_interface(source);  // an address where no interface has that name
  }
  // Hanging up a TLS stream can make OpenSSL write on the shut socket: EPIPE, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  client_.set_ca_cert_path(KIV_TEST_CA);
  client_.enable_server_certificate_verification(true);
  // Silence of 30 seconds fails the read, which wait_end then sees as the end of the stream.
  client_.set_read_timeout(30, 0);
  // What Qt offers: a compressed event stream would hold events back in the compressor.
  httplib::Headers headers = {{"Accept-Encoding", "gzip, deflate, br"}};
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  if (!last_event_id.empty()) headers.emplace("Last-Event-ID", last_event_id);
  // Started last, once client_ is set up; headers is copied because the constructor returns while
  // the request runs.
  reader_ = std::thread([this, headers] {
    auto result = client_.Get(
        "/v1/events", headers,
        [this](const httplib::Response& response) {
          std::lock_guard lock(mutex_);
          status_ = response.status;
          headers_ = response.headers;
          head_ = true;
          changed_.notify_all();
          return true;
        },
        [this](const char* data, std::size_t size) {
          std::lock_guard lock(mutex_);
          receive(data, size);
          changed_.notify_all();
          // False makes httplib give up the request at the next chunk after close().
          return !closing_;
        });
    std::lock_guard lock(mutex_);
    // Set here too, so that a failed connection wakes status() at once with 0.
    head_ = true;
    ended_ = true;
    changed_.notify_all();
  });
}

EventStream::~EventStream() { close(); }

void EventStream::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  // The lock is released by now: the reader needs mutex_ to finish, so joining while holding it
  // would deadlock.
  client_.stop();
  if (reader_.joinable()) reader_.join();
}

int EventStream::status(Duration timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return head_; });
  return status_;
}

std::string EventStream::header(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = headers_.find(name);
  return found == headers_.end() ? std::string() : found->second;
}

std::optional<ServerEvent> EventStream::next(Duration timeout) {
  std::unique_lock lock(mutex_);
  // The end of the stream does not cut this wait short, and events queued before it can still be
  // taken.
  if (!changed_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
  ServerEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool EventStream::wait_comment(const std::string& text, Duration timeout) {
  std::unique_lock lock(mutex_);
  // Comments are kept, so one that came before the call matches at once.
  return changed_.wait_for(lock, timeout, [&] {
    return std::find(comments_.begin(), comments_.end(), text) != comments_.end();
  });
}

bool EventStream::wait_end(Duration timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

std::string EventStream::raw() {
  std::lock_guard lock(mutex_);
  return raw_;
}

void EventStream::receive(const char* data, std::size_t size) {
  raw_.append(data, size);
  // A chunk may stop mid-line: "da" stays in line_ until "ta: x\n" completes it.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      dispatch_line(line_);
      line_.clear();
    } else {
      line_ += data[i];
    }
  }
}

void EventStream::dispatch_line(const std::string& line) {
  if (line.empty()) {
    // The blank line after a lone comment such as ": keep-alive" queues nothing.
    if (building_any_) events_.push_back(std::move(building_));
    building_ = ServerEvent();
    building_any_ = false;
    return;
  }
  const auto colon = line.find(':');
  // Without a colon, the whole line is the field name and the value is empty.
  std::string field = line.substr(0, colon);
  std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.erase(0, 1);
  if (field.empty()) {
    comments_.push_back(value);
    return;
  }
  building_any_ = true;
  if (field == "id")
    building_.id = value;
  else if (field == "event")
    building_.event = value;
  else if (field == "data")
    building_.data += building_.data.empty() ? value : "\n" + value;
}

std::vector<std::string> message_bodies(EventStream& stream, std::chrono::milliseconds quiet,
                                        std::string* last_id) {
  std::vector<std::string> got;
  while (auto event = stream.next(quiet)) {
    got.push_back(event->event == "message" ? event->json()["message"]["body"].get<std::string>()
                                            : event->event);
    if (last_id) *last_id = event->id;
  }
  return got;
}

}  // namespace kivd_test

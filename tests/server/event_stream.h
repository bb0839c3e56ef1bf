#pragma once
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kivd_test {

struct ServerEvent {
  std::string id;
  std::string event;
  std::string data;
  nlohmann::json json() const { return nlohmann::json::parse(data); }
};

// A client of GET /v1/events on a thread of its own, reading the event-stream format (WHATWG)
// as it arrives, over verifying TLS like the other tests.
class EventStream {
 public:
  using Duration = std::chrono::milliseconds;

  // Connects from `source`, a loopback address.
  EventStream(int port, const std::string& token, const std::string& last_event_id = {},
              const std::string& source = "127.0.0.1");
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Waits for the reply's head: its status, or 0 when none came.
  int status(Duration timeout = std::chrono::seconds(5));
  std::string header(const std::string& name);

  // The next event (comment lines are not events); nothing within the timeout.
  std::optional<ServerEvent> next(Duration timeout = std::chrono::seconds(5));
  // Waits for a comment line with this text (after the colon, one space dropped).
  bool wait_comment(const std::string& text, Duration timeout);
  // Waits until the server ends the stream.
  bool wait_end(Duration timeout);
  // Hangs up.
  void close();

  // Every byte of the body received so far.
  std::string raw();

 private:
  void receive(const char* data, std::size_t size);  // caller holds mutex_
  void dispatch_line(const std::string& line);       // caller holds mutex_

  httplib::SSLClient client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 0;
  bool head_ = false;
  bool ended_ = false;
  bool closing_ = false;
  httplib::Headers headers_;
  std::string raw_;
  std::string line_;
  ServerEvent building_;
  bool building_any_ = false;
  std::deque<ServerEvent> events_;
  std::vector<std::string> comments_;
  std::thread reader_;
};

// What arrives until the stream is quiet for `quiet`: a message event as its body, any other
// event as its type. `last_id`, when given, receives the id of the last event.
std::vector<std::string> message_bodies(EventStream& stream, std::chrono::milliseconds quiet,
                                        std::string* last_id = nullptr);

}  // namespace kivd_test

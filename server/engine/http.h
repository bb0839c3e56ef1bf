#pragma once
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivd {

using Json = nlohmann::ordered_json;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A request as the handlers see it, whatever engine read it off the wire.
struct Request {
  std::string method;  // GET, HEAD, POST...
  std::string path;    // percent-decoded, without the query
  Fields headers;
  Fields params;  // the query's names and values, percent-decoded
  std::string body;
  std::string client_address;        // the client's IP address, as per-address limits count it
  std::vector<std::string> matches;  // the whole path, then each capture of the route

  // Empty when absent; names compare without case.
  std::string get_header_value(std::string_view name) const;
  bool has_param(std::string_view name) const;
  std::string get_param_value(std::string_view name) const;
};

// A body that goes on after the reply's head (an event stream): the engine asks it for more
// whenever it said it has some, and sends `heartbeat` when nothing was sent for `heartbeat_every`.
class StreamBody {
 public:
  enum class Next {
    more,     // call take() again
    wait,     // nothing now: wait for the wake-up callback, the heartbeat or the end time
    finish,   // the body ends; the connection may go on
    hang_up,  // drop the connection without ending the body
  };

  virtual ~StreamBody() = default;
  // `wake` may be called on any thread, any number of times, until this body is destroyed.
  virtual void on_wake(std::function<void()> wake) = 0;
  // Appends to `out` about `max_bytes` at most (one item more when a single one is longer).
  virtual Next take(std::string& out, std::size_t max_bytes) = 0;

  std::string heartbeat;
  std::chrono::seconds heartbeat_every{15};
  std::chrono::system_clock::time_point ends_at = std::chrono::system_clock::time_point::max();
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type;
  Fields headers;  // besides Content-Type and the framing, which the engine writes
  std::unique_ptr<StreamBody> stream;  // set: the body is this stream, not `body`

  void set_header(std::string name, std::string value);
};

using Handler = std::function<void(const Request&, Response&)>;

// Where a route's handler runs. Most wait for the database or hash a password: they run on the
// handler pool, off the I/O threads. A handler that does neither runs at once on its
// connection's own thread, so that it answers even while every handler thread is busy (the
// health check, whose answer a proxy uses to keep an instance in or leave it out).
enum class Runs { on_pool, at_once };

// Routes by method and a regular expression that must match the whole path.
class Router {
 public:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
    Runs runs;
  };

  void get(const std::string& pattern, Handler handler, Runs runs = Runs::on_pool);
  void post(const std::string& pattern, Handler handler, Runs runs = Runs::on_pool);
  // The route for the request (HEAD is routed as GET) with request.matches filled in; null
  // when no route matches.
  const Route* find(Request& request) const;

 private:
  std::vector<Route> routes_;
};

// A refusal that becomes {"error": code} with the given status.
struct ApiError : std::runtime_error {
  ApiError(int status, std::string code, const std::string& message = {})
      : std::runtime_error(message.empty() ? code : message),
        status(status),
        code(std::move(code)),
        detail(message) {}
  int status;
  std::string code;
  std::string detail;
};

inline ApiError bad_request(const std::string& code, const std::string& message = {}) {
  return ApiError(400, code, message);
}
inline ApiError not_found() { return ApiError(404, "not_found"); }

void send_json(Response& response, const Json& document, int status = 200);
// A reply whose JSON text is already written (see JsonWriter).
void send_json_text(Response& response, std::string text, int status = 200);

// Writes a JSON document straight into its text, for replies that are long lists of rows
// (feeds): building them as a tree first cost more than reading the rows. The text is the one
// Json::dump() gives for the same tree: a string that needs escapes (or holds anything but
// ASCII, whose UTF-8 must be checked) goes through Json::dump() itself; printable ASCII without
// quote or backslash, numbers and flags, which it writes as they are, are written here directly.
class JsonWriter {
 public:
  explicit JsonWriter(std::size_t expected_size = 256);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // Inside an object: the name of the value that follows.
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& integer(std::int64_t number);
  JsonWriter& boolean(bool flag);
  JsonWriter& value(const Json& document);

  // The document's text; the writer is spent.
  std::string take() { return std::move(text_); }

 private:
  void separate();  // the comma between members or elements
  void dump(const Json& value);
  void quoted(std::string_view text);

  std::string text_;
  std::vector<char> empty_;  // per open object or array: nothing in it yet
  bool after_key_ = false;
  Json scratch_;  // a string value, reused for every string that needs escapes
};
void send_error(Response& response, int status, const std::string& code,
                const std::string& message = {});

// A request's JSON object body, parsed before a handler looks at anything in it; 400
// "invalid_json" otherwise, also for an object of more than 64 members or nesting deeper than 16
// levels, refused as soon as the parser meets them. Parsed as nlohmann's unordered json, whose
// objects find a key in logarithmic time (the ordered json of the replies walks every earlier
// key: a body of many distinct keys would cost quadratic time).
// Texts come out as valid UTF-8 (the parser checks it) without U+0000, which no backend stores
// alike.
class RequestBody {
 public:
  explicit RequestBody(const Request& request);

  std::string text(const char* key) const;
  std::string optional_text(const char* key, const std::string& fallback = {}) const;
  bool optional_flag(const char* key, bool fallback = false) const;
  // Absent or null: nothing; a flag that is absent is told apart from one that is false.
  std::optional<bool> flag_if_given(const char* key) const;
  std::optional<std::string> text_if_given(const char* key) const;
  std::vector<std::string> optional_text_list(const char* key) const;

 private:
  nlohmann::json document_;
};

// A text from outside (a body, a path, a query): 400 "invalid_request" when it holds U+0000.
void require_no_nul(std::string_view text, const char* what);

// The n-th capture of the route's pattern (ids are [A-Za-z0-9_-]+, so nothing to decode).
std::string path_part(const Request& request, int index);

// The "error" code of a reply with this status that no handler wrote.
const char* error_code_for_status(int status);

// Runs a handler and turns its refusals and failures into JSON error replies.
Handler guarded(Handler handler);

// Text from outside as a log line may carry it: control characters (C0, DEL and C1), the
// backslash and bytes that are not UTF-8 become \xNN, so that no path or message can break a
// line of the log or forge one.
std::string loggable(std::string_view text);

// Logs a handler's failure ("kivd: ADDRESS METHOD PATH failed: WHAT"), escaped.
void log_failure(const Request& request, const char* what);

}  // namespace kivd

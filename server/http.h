#pragma once
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivd {

using Json = nlohmann::ordered_json;

// A refusal that becomes {"error": code} with the given status.
struct ApiError : std::runtime_error {
  ApiError(int status, std::string code, const std::string& message = {})
      : std::runtime_error(message.empty() ? code : message), status(status), code(std::move(code)),
        detail(message) {}
  int status;
  std::string code;
  std::string detail;
};

inline ApiError bad_request(const std::string& code, const std::string& message = {}) {
  return ApiError(400, code, message);
}
inline ApiError not_found() { return ApiError(404, "not_found"); }

void send_json(httplib::Response& response, const Json& document, int status = 200);
// A reply whose JSON text is already written (see JsonWriter).
void send_json_text(httplib::Response& response, std::string text, int status = 200);

// Writes a JSON document straight into its text, for replies that are long lists of rows
// (feeds): building them as a tree first cost more than reading the rows. Values go through
// nlohmann-json's own serializer, so the text is the one Json::dump() gives for the same tree
// (same escaping, same refusal of invalid UTF-8); only a string of printable ASCII without
// quote or backslash, which that serializer copies as it is, is copied here directly.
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
  std::vector<bool> empty_;  // per open object or array: nothing in it yet
  bool after_key_ = false;
  Json scratch_;  // a string value, reused for every string written
  nlohmann::detail::serializer<Json> serializer_;
};
void send_error(httplib::Response& response, int status, const std::string& code,
                const std::string& message = {});

// The request body as a JSON object; 400 "invalid_json" otherwise.
Json parse_object(const httplib::Request& request);
std::string required_text(const Json& body, const char* key);
std::string optional_text(const Json& body, const char* key, const std::string& fallback = {});
bool optional_flag(const Json& body, const char* key, bool fallback = false);
std::vector<std::string> optional_text_list(const Json& body, const char* key);

// The n-th capture of the route's pattern (ids are [A-Za-z0-9_-]+, so nothing to decode).
std::string path_part(const httplib::Request& request, int index);

// Runs a handler and turns its refusals and failures into JSON error replies.
httplib::Server::Handler guarded(std::function<void(const httplib::Request&, httplib::Response&)> handler);

}  // namespace kivd

/*
 * Matches HTTP requests to handlers and builds JSON replies. Router::find() picks the first route
 * that fits and leaves the pattern's captures in the request, where path_part() reads them.
 * RequestBody gives typed access to a JSON body and refuses bad input by throwing; send_json()
 * sends a finished document, while a JsonWriter appends to one string as it goes. guarded() wraps
 * a handler so that a thrown ApiError becomes a reply with its own status, and another
 * std::exception a logged 500.
 */
#include "engine/http.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <strings.h>
#include <unicode/utf8.h>

namespace kivd {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string Request::get_header_value(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (same_name(field, name)) return value;
  return {};
}

bool Request::has_param(std::string_view name) const {
  return std::any_of(params.begin(), params.end(),
                     [name](const auto& param) { return param.first == name; });
}

// Names are compared exactly, unlike header names. An absent parameter looks like an empty one
// here; has_param() tells them apart.
std::string Request::get_param_value(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return {};
}

// Appends without looking for an earlier field of that name, so setting one twice leaves both in
// the list.
void Response::set_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
}

void Router::get(const std::string& pattern, Handler handler, Runs runs) {
  routes_.push_back({"GET", std::regex(pattern), std::move(handler), runs});
}

void Router::post(const std::string& pattern, Handler handler, Runs runs) {
  routes_.push_back({"POST", std::regex(pattern), std::move(handler), runs});
}

// HEAD is served by the GET routes. A pattern has to cover the whole path, and routes are tried in
// order of registration, so a narrow pattern must precede a broad one that also fits. Null means
// an unknown path or a known one with another method.
const Router::Route* Router::find(Request& request) const {
  const std::string method = request.method == "HEAD" ? std::string("GET") : request.method;
  for (const auto& route : routes_) {
    if (route.method != method) continue;
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    // Entry 0 is the whole path and the captures follow: the pattern /a/(.+) on /a/7 gives /a/7
    // and 7.
    request.matches.assign(match.begin(), match.end());
    return &route;
  }
  return nullptr;
}

const char* error_code_for_status(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 413:
      return "payload_too_large";
    case 414:
      return "uri_too_long";
    case 415:
      return "unsupported_encoding";
    case 429:
      return "rate_limited";
    case 431:
      return "headers_too_large";
    default:
      return status >= 500 ? "internal_error" : "error";
  }
}

void send_json(Response& response, const Json& document, int status) {
  send_json_text(response, document.dump(), status);
}

void send_json_text(Response& response, std::string text, int status) {
  response.status = status;
  response.body = std::move(text);
  response.content_type = "application/json";
}

JsonWriter::JsonWriter(std::size_t expected_size) : scratch_(Json::value_t::string) {
  text_.reserve(expected_size);
}

// Writes the comma owed before the next element. empty_ holds one flag per open container, true
// until something is in it; a value right after its key owes no comma. For {"a":1,"b":2}, key a
// finds true and clears it, 1 clears after_key_, and key b finds false and writes the comma.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
  } else if (!empty_.empty()) {
    if (!empty_.back()) text_ += ',';
    empty_.back() = false;
  }
}

void JsonWriter::dump(const Json& value) { text_ += value.dump(); }

JsonWriter& JsonWriter::begin_object() {
  separate();
  text_ += '{';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  text_ += '}';
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  text_ += '[';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  text_ += ']';
  empty_.pop_back();
  return *this;
}

// Plain ASCII without quotes, backslashes or control characters below 0x20 needs no escaping and
// is copied as it is. Other text goes through the JSON library, which escapes it and throws on
// ill-formed UTF-8.
void JsonWriter::quoted(std::string_view text) {
  const bool verbatim = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c != '"' && c != '\\' && static_cast<unsigned char>(c) < 0x80;
  });
  if (verbatim) {
    text_ += '"';
    text_ += text;
    text_ += '"';
  } else {
    scratch_.get_ref<std::string&>().assign(text);
    dump(scratch_);
  }
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  quoted(name);
  text_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  quoted(text);
  return *this;
}

// Numbers and flags are written straight into the text: no document is built for each one.
JsonWriter& JsonWriter::integer(std::int64_t number) {
  separate();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars() cannot run out of
  // room and its error code is not looked at.
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  text_.append(digits.data(), end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool flag) {
  separate();
  text_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(const Json& document) {
  separate();
  dump(document);
  return *this;
}

void send_error(Response& response, int status, const std::string& code,
                const std::string& message) {
  Json body = {{"error", code}};
  if (!message.empty()) body["message"] = message;
  send_json(response, body, status);
}

namespace {

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

std::string named(const char* key, const char* what) { return quoted(key) + " " + what; }

}  // namespace

void require_no_nul(std::string_view text, const char* what) {
  if (text.find('\0') != std::string_view::npos)
    throw bad_request("invalid_request", std::string(what) + " must not contain U+0000.");
}

namespace {

// No request of the API has more than a handful of members or levels: a body far beyond that is
// refused as soon as the parser meets the excess, before it builds the rest.
constexpr std::size_t max_object_members = 64;
constexpr int max_nesting = 16;

nlohmann::json parse_bounded(const std::string& text) {
  std::vector<std::size_t> members;  // per depth: the keys met so far in the open object there
  const auto bound = [&members](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    const auto level = static_cast<std::size_t>(depth);
    // Depth counts the containers already open: the outermost has 0, so 16 levels pass and the
    // 17th, at depth 16, is refused.
    if ((event == Event::object_start || event == Event::array_start) && depth >= max_nesting)
      throw bad_request("invalid_json", "The body is nested too deeply.");
    if (event == Event::object_start) {
      if (members.size() <= level + 1) members.resize(level + 2);
      // Keys are reported one level deeper than their object's start, hence the + 1. The reset
      // matters because objects side by side in an array share the slot; without it their keys
      // would add up towards the limit of 64.
      members[level + 1] = 0;
    } else if (event == Event::key && ++members[level] > max_object_members) {
      throw bad_request("invalid_json", "An object of the body has too many members.");
    }
    return true;
  };
  // Turning exceptions off affects the parser's own errors, which give a discarded value for
  // RequestBody to check; the refusals thrown by the callback still come through.
  return nlohmann::json::parse(text, bound, /*allow_exceptions=*/false);
}

}  // namespace

RequestBody::RequestBody(const Request& request) : document_(parse_bounded(request.body)) {
  if (document_.is_discarded()) throw bad_request("invalid_json", "The body is not valid JSON.");
  if (!document_.is_object()) throw bad_request("invalid_json", "The body must be a JSON object.");
}

// A missing key and an explicit null both count as not given, while a value of another type is
// refused, so the fallback of optional_text() never hides a wrong type.
std::optional<std::string> RequestBody::text_if_given(const char* key) const {
  auto found = document_.find(key);
  if (found == document_.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw bad_request("invalid_request", named(key, "must be a text."));
  const auto& text = found->get_ref<const std::string&>();
  require_no_nul(text, quoted(key).c_str());
  return text;
}

std::string RequestBody::text(const char* key) const {
  auto given = text_if_given(key);
  if (!given) throw bad_request("invalid_request", named(key, "must be a text."));
  return std::move(*given);
}

std::string RequestBody::optional_text(const char* key, const std::string& fallback) const {
  return text_if_given(key).value_or(fallback);
}

std::optional<bool> RequestBody::flag_if_given(const char* key) const {
  auto found = document_.find(key);
  if (found == document_.end() || found->is_null()) return std::nullopt;
  if (!found->is_boolean())
    throw bad_request("invalid_request", named(key, "must be true or false."));
  return found->get<bool>();
}

bool RequestBody::optional_flag(const char* key, bool fallback) const {
  return flag_if_given(key).value_or(fallback);
}

// A null in place of the list means empty, but a null inside it is refused like other items that
// are not texts.
std::vector<std::string> RequestBody::optional_text_list(const char* key) const {
  auto found = document_.find(key);
  if (found == document_.end() || found->is_null()) return {};
  const std::string refusal = named(key, "must be a list of texts.");
  if (!found->is_array()) throw bad_request("invalid_request", refusal);
  std::vector<std::string> items;
  items.reserve(found->size());
  for (const auto& item : *found) {
    if (!item.is_string()) throw bad_request("invalid_request", refusal);
    require_no_nul(item.get_ref<const std::string&>(), quoted(key).c_str());
    items.push_back(item.get<std::string>());
  }
  return items;
}

std::string path_part(const Request& request, int index) {
  return request.matches.at(static_cast<std::size_t>(index));
}

// send_error() replaces status, body and content type, but headers the handler set before throwing
// remain. For an unexpected failure the reason goes to the log alone, not to the client.
Handler guarded(Handler handler) {
  return [handler = std::move(handler)](const Request& request, Response& response) {
    try {
      handler(request, response);
    } catch (const ApiError& refusal) {
      send_error(response, refusal.status, refusal.code, refusal.detail);
    } catch (const std::exception& failure) {
      log_failure(request, failure.what());
      send_error(response, 500, "internal_error");
    }
  };
}

// A newline comes out as \x0a. The backslash is escaped too, as \x5c, so text holding the literal
// characters \x0a cannot be taken for an escaped newline.
std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  auto escape = [&out](std::uint8_t byte) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0xf];
  };
  for (std::int32_t at = 0; at < size;) {
    const std::int32_t start = at;
    UChar32 scalar = 0;
    // Moves at past one whole sequence, which is why the loop has no increment, and gives a
    // negative scalar if it is ill-formed. Escaping is per byte: U+0085 becomes \xc2\x85.
    U8_NEXT(bytes, at, size, scalar);
    const bool control = scalar < 0x20 || (scalar >= 0x7f && scalar < 0xa0) || scalar == '\\';
    if (control)  // an ill-formed sequence (negative) included
      for (std::int32_t i = start; i < at; ++i) escape(bytes[i]);
    else
      out.append(text.data() + start, static_cast<std::size_t>(at - start));
  }
  return out;
}

void log_failure(const Request& request, const char* what) {
  std::fprintf(stderr, "kivd: %s %s %s failed: %s\n", request.client_address.c_str(),
               loggable(request.method).c_str(), loggable(request.path).c_str(),
               loggable(what).c_str());
}

}  // namespace kivd

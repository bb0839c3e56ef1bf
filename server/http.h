#pragma once
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>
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

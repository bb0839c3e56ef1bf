#pragma once
// What the kivd suites say to a server: a verifying HTTPS client and the requests they make most.
// The servers themselves come from the test kit (KIVServerProcess, KIVProxyProcess).
#include "KIVProxyProcess.h"
#include "KIVServerProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kivd_test {

using Json = nlohmann::json;

struct Reply {
  int status = 0;
  Json body;  // null when the reply was not JSON
  std::string raw;
  std::string head;  // the headers, a "name: value" line each
};

// The loopback address test clients connect from unless told otherwise.
inline const std::string default_source = "127.0.0.1";

// A verifying HTTPS client for one server; paths are sent exactly as written (already encoded).
// It connects from `source` (a loopback address: another client address, or one that a server
// does not take for its proxy).
class Api {
 public:
  explicit Api(int port, const std::string& source = default_source);
  explicit Api(const KIVServerProcess& server, const std::string& source = default_source)
      : Api(server.port(), source) {}
  explicit Api(const KIVProxyProcess& proxy, const std::string& source = default_source)
      : Api(proxy.port(), source) {}
  Reply get(const std::string& path, const std::string& token = {});
  Reply post(const std::string& path, const Json& body, const std::string& token = {});
  Reply post_raw(const std::string& path, const std::string& body, const std::string& token = {});

 private:
  Reply finish(const httplib::Result& result);
  httplib::SSLClient client_;
};

// Each client posts its own body to `path`, all released at the same moment (one thread each);
// the replies come back in the clients' order. Clients should be connected beforehand.
std::vector<Reply> post_at_once(const std::vector<Api*>& clients, const std::string& path,
                                const std::vector<Json>& bodies);

struct Session {
  std::string token;
  Json account;
  std::string id() const { return account.at("id").get<std::string>(); }
};

// The requests the tests make most, with the bodies the app sends.
inline const std::string conversations_path = "/v1/communication/conversations";
std::string messages_path(const std::string& conversation_id);
Json direct_conversation_body(const Session& with);
Json text_message_body(const std::string& text, const std::string& client_id);

// Registers `username` on `server` through the email code flow and returns the session.
Session register_user(const KIVServerProcess& server, const std::string& username,
                      const std::string& password = "Secret!pass12",
                      const std::string& source = default_source);

}  // namespace kivd_test

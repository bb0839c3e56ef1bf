/*
 * Test-side client for the server's HTTPS API. Each request goes through one httplib client that
 * checks the server's certificate, and its result passes through finish, which turns it into a
 * Reply or throws if no response came. The free functions build on that: body and path builders
 * for common requests, a helper that releases several posts together, and a registration that
 * chains three calls, each using what the one before returned.
 */
#include "kivd_api.h"

#include <csignal>
#include <latch>
#include <stdexcept>
#include <thread>

namespace kivd_test {

Api::Api(int port, const std::string& source) : client_("localhost", port) {
  // A server that died under a request leaves a failed write, not a test killed by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (source != default_source) {
    // "localhost" may resolve to the IPv6 loopback, which cannot be reached from a socket bound to
    // an IPv4 source, so the family is fixed first.
    client_.set_address_family(AF_INET);
    client_.set_interface(source);  // an address where no interface has that name
  }
  client_.set_ca_cert_path(KIV_TEST_CA);
  client_.enable_server_certificate_verification(true);
  client_.set_url_encode(false);
  client_.set_keep_alive(true);
  // A POST goes out as head and body in two writes: without this the body waits for the
  // server's delayed ACK (40 ms a request).
  client_.set_tcp_nodelay(true);
  client_.set_read_timeout(20, 0);
}

Reply Api::finish(const httplib::Result& result) {
  // Only a missing response throws. An HTTP error such as 401 or 429 comes back as a normal Reply,
  // so tests can compare its status.
  if (!result) throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
  Reply reply;
  reply.status = result->status;
  for (const auto& [name, value] : result->headers) reply.head += name + ": " + value + "\r\n";
  reply.raw = result->body;
  // With exceptions turned off, a parse failure, an empty body included, yields a discarded value;
  // it is replaced with null, while raw keeps the text.
  reply.body = Json::parse(result->body, nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

static httplib::Headers auth_headers(const std::string& token) {
  httplib::Headers headers;
  // An empty token sends no Authorization header at all, which is how the sign-up and sign-in
  // calls go out.
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return headers;
}

Reply Api::get(const std::string& path, const std::string& token) {
  return finish(client_.Get(path, auth_headers(token)));
}

Reply Api::post(const std::string& path, const Json& body, const std::string& token) {
  return post_raw(path, body.dump(), token);
}

Reply Api::post_raw(const std::string& path, const std::string& body, const std::string& token) {
  return finish(client_.Post(path, auth_headers(token), body, "application/json"));
}

std::string messages_path(const std::string& conversation_id) {
  return conversations_path + "/" + conversation_id + "/messages";
}

Json direct_conversation_body(const Session& with) {
  return {{"kind", "direct"}, {"member_user_ids", {with.id()}}, {"title", ""}};
}

Json text_message_body(const std::string& text, const std::string& client_id) {
  return {{"kind", "text"}, {"body", text}, {"client_message_id", client_id}};
}

std::vector<Reply> post_at_once(const std::vector<Api*>& clients, const std::string& path,
                                const std::vector<Json>& bodies) {
  // Counts one arrival per client: with three clients, the third to arrive releases all. `bodies`
  // needs at least as many entries as `clients`.
  std::latch start(static_cast<std::ptrdiff_t>(clients.size()));
  std::vector<Reply> replies(clients.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // The vector already has its full size and each thread writes only its own slot, so no lock
      // is needed.
      replies[i] = clients[i]->post(path, bodies[i]);
    });
  for (auto& thread : threads) thread.join();
  return replies;
}

Session register_user(const KIVServerProcess& server, const std::string& username,
                      const std::string& password, const std::string& source) {
  Api client(server, source);
  const std::string email = username + "@example.test";
  Reply challenge = client.post("/v1/auth/otp/email/request", {{"email", email}});
  if (challenge.status != 200) throw std::runtime_error("code request failed: " + challenge.raw);
  // The code is read from the server only after the request succeeded, since that request creates
  // it.
  Reply verified =
      client.post("/v1/auth/otp/email/verify", {{"challenge_id", challenge.body["challenge_id"]},
                                                {"email", email},
                                                {"code", server.lastCode(email)}});
  if (verified.status != 200) throw std::runtime_error("verification failed: " + verified.raw);
  Reply session = client.post("/v1/auth/register",
                              {{"username", username},
                               {"email", email},
                               {"password", password},
                               {"display_name", "User " + username},
                               {"preferred_language", "en"},
                               {"verification_token", verified.body["verification_token"]}});
  if (session.status != 201) throw std::runtime_error("registration failed: " + session.raw);
  return Session{session.body["token"].get<std::string>(), session.body["account"]};
}

}  // namespace kivd_test

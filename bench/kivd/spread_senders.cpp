/*
 * Prepares the accounts for a load run over kivd's HTTP interface, one request after another on a
 * single keep-alive client. Each reply feeds the next request: a challenge id leads to the code in
 * the outbox, the code to a verification token, and that to a registered user with a bearer token.
 * The sender's token then opens the conversation whose path goes to the caller. A failed step
 * throws, so the caller gets the full list or none.
 */
#include "spread_senders.h"

#include "load_clients.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kivd_bench {

namespace {

using Json = nlohmann::json;

// The code kivd wrote to its outbox for this challenge; kivd appends it before it answers, the
// wait only covers a file system that shows the line late.
std::string code_from_outbox(const std::string& outbox, const std::string& challenge_id) {
  // The deadline is tested after a pass, so the outbox is read at least once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    // Opened afresh on each pass, since a stream that has hit its end would not go on to lines
    // appended later.
    std::ifstream file(outbox);
    std::string line;
    while (std::getline(file, line)) {
      // With exceptions off, a half-written line parses to a discarded value, which is no object
      // and is skipped.
      const Json message = Json::parse(line, nullptr, false);
      if (message.is_object() && message.value("challenge_id", "") == challenge_id)
        return message.value("code", "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  throw std::runtime_error("no code for " + challenge_id + " in the outbox " + outbox +
                           " (is it the outbox of this kivd?)");
}

struct Registered {
  std::string token;
  std::string id;
};

Registered register_user(httplib::SSLClient& client, const std::string& outbox,
                         const std::string& username, const std::string& password) {
  const std::string email = username + "@load.example.org";
  // A reply without a challenge_id gives null here, and converting that to a string throws.
  const std::string challenge = must(
      client.Post("/v1/auth/otp/email/request", Json{{"email", email}}.dump(), "application/json"),
      200)["challenge_id"];
  const std::string verification =
      must(client.Post("/v1/auth/otp/email/verify",
                       Json{{"challenge_id", challenge},
                            {"email", email},
                            {"code", code_from_outbox(outbox, challenge)}}
                           .dump(),
                       "application/json"),
           200)["verification_token"];
  const std::string body = Json{{"username", username},       {"email", email},
                                {"password", password},       {"display_name", "Load " + username},
                                {"preferred_language", "en"}, {"verification_token", verification}}
                               .dump();
  // The hashing gate turns away what does not fit at once (503 with Retry-After): another
  // instance's own registrations, or a slow hash under a CPU cap.
  for (int attempt = 0;; ++attempt) {
    // Attempts 0 to 49 may each pause 100 ms, about 5 s in all; a 503 on attempt 50 goes to must()
    // and throws. A request that got no reply is not retried.
    auto result = client.Post("/v1/auth/register", body, "application/json");
    if (result && result->status == 503 && attempt < 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    const Json session = must(result, 201);
    return {session["token"], session["account"]["id"]};
  }
}

}  // namespace

std::vector<SpreadSender> register_spread_senders(int port, const std::string& ca_file,
                                                  const std::string& outbox,
                                                  const std::string& password, int count) {
  auto client = https_client(port, ca_file);
  // Names of their own for each run, so that a second run on the same database registers anew.
  const std::string run = std::to_string(std::time(nullptr) % 10000000) +
                          std::to_string(1000 + getpid() % 1000).substr(1);
  std::vector<SpreadSender> senders;
  for (int i = 0; i < count; ++i) {
    // Process id 5007 ends the run in "007": 1000 + 7 gives "1007", and cutting the first digit
    // keeps the zeros. Sender and partner differ only in the final "s" or "p".
    const std::string name = "spread" + run + "_" + std::to_string(i);
    const Registered sender = register_user(*client, outbox, name + "s", password);
    const Registered partner = register_user(*client, outbox, name + "p", password);
    // Used for the request below first, and only then moved into the result.
    httplib::Headers auth{{"Authorization", "Bearer " + sender.token}};
    const std::string conversation =
        must(client->Post("/v1/communication/conversations", auth,
                          Json{{"kind", "direct"}, {"member_user_ids", {partner.id}}}.dump(),
                          "application/json"),
             201)["id"];
    senders.push_back(
        {std::move(auth), "/v1/communication/conversations/" + conversation + "/messages"});
  }
  return senders;
}

}  // namespace kivd_bench

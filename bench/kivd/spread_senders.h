#pragma once
// Senders for the spread-out message load: users registered through the email codes kivd appends
// to its outbox, each in a direct conversation with a partner of its own, so that no two senders
// write to the same conversation or the same user's events.
#include <httplib.h>

#include <string>
#include <vector>

namespace kivd_bench {

struct SpreadSender {
  httplib::Headers auth;
  std::string messages_path;  // POST here sends into the sender's own conversation
};

// Registers 2 * count users (a sender and its partner each) on the kivd at `port`, reading each
// code from `outbox`, and opens their conversations. kivd must allow that many code requests from
// one address (--otp-limit-per-client, --otp-limit-per-hour); throws when a step fails.
std::vector<SpreadSender> register_spread_senders(int port, const std::string& ca_file,
                                                  const std::string& outbox,
                                                  const std::string& password, int count);

}  // namespace kivd_bench

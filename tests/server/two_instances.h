#pragma once
// The opening that the suites of several kivd instances share: two servers on one database (the
// second started on the first's), and a direct conversation made through the first.
#include "kivd_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kivd_test {

class TwoInstances : public ::testing::Test {
 protected:
  // Starts both with `flags`; with `one_outbox`, a code that either sends lands in the first's
  // outbox, whichever instance the request reached.
  void open(const std::vector<std::string>& flags = {}, bool one_outbox = false) {
    first = std::make_unique<KIVServerProcess>(flags);
    std::vector<std::string> second_flags = flags;
    second_flags.insert(second_flags.end(), {"--db", first->database()});
    if (one_outbox)
      second_flags.insert(second_flags.end(), {"--outbox", first->outboxPath().string()});
    second = std::make_unique<KIVServerProcess>(second_flags);
  }

  std::string direct(const Session& from, const Session& to) {
    return Api(*first, source)
        .post(conversations_path, direct_conversation_body(to), from.token)
        .body["id"];
  }

  std::unique_ptr<KIVServerProcess> first;
  std::unique_ptr<KIVServerProcess> second;
  std::string source = default_source;  // where the suite's own requests to them come from
};

}  // namespace kivd_test

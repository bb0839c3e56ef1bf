// What kivd writes into a log line from a client's text: nothing that breaks or forges a line,
// and readable text as it is.
#include "engine/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LoggableCase {
  std::string name;
  std::string text;
  std::string logged;
};

std::vector<LoggableCase> cases() {
  return {
      {"Plain", "/v1/identity/users/ada_b", "/v1/identity/users/ada_b"},
      {"Utf8StaysReadable", "/v1/identity/users/zo\xc3\xab \xf0\x9f\x98\x80",
       "/v1/identity/users/zo\xc3\xab \xf0\x9f\x98\x80"},
      {"LineBreakForgesNoLine", "/v1/x\nkivd: GET /v1/health 200",
       "/v1/x\\x0akivd: GET /v1/health 200"},
      {"CarriageReturnAndTab", "a\rb\tc", "a\\x0db\\x09c"},
      {"Nul", std::string("a\0b", 3), "a\\x00b"},
      {"TerminalEscape", "\x1b[2J", "\\x1b[2J"},
      {"Delete", "a\x7f", "a\\x7f"},
      {"C1Control",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J"},
      {"LastBeforeC1IsKept", "\xc2\xa0", "\xc2\xa0"},
      // Escapes written by the client cannot pass for kivd's own.
      {"Backslash", "a\\x0ab", "a\\x5cx0ab"},
      {"InvalidByte",
       "a\xff"
       "b",
       "a\\xffb"},
      {"CutSequence", "a\xe2\x82", "a\\xe2\\x82"},
      {"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
      {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"Empty", "", ""},
  };
}

void PrintTo(const LoggableCase& row, std::ostream* out) { *out << row.name; }

class Loggable : public ::testing::TestWithParam<LoggableCase> {};

TEST_P(Loggable, EscapesWhatCouldBreakALine) {
  EXPECT_EQ(kivd::loggable(GetParam().text), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Rows, Loggable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

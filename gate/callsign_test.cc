/*
 * Runs parse_callsign over a table of texts, with nullopt where the text must be refused.
 */
#include "gate/callsign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gate {
namespace {

struct Case {
  std::string text;
  std::optional<std::string> call;
};

TEST(Callsign, AcceptsOnlyTheShapeOfACallsign) {
  // The text with byte C4 is written as two literals because B and C are hex digits too, and the
  // \x escape would otherwise take them in.
  const Case cases[] = {
      {"PA3ABC", "PA3ABC"},
      {"pa3abc-7", "PA3ABC-7"},
      {"  on4xy-15 ", "ON4XY-15"},
      {"K1A-0", "K1A-0"},
      {"4", "4"},
      {"ABCDE1", "ABCDE1"},
      {"ABCDEF", std::nullopt},   // no digit
      {"ABCDEF1", std::nullopt},  // seven
      {"", std::nullopt},
      {"PA3ABC-16", std::nullopt},
      {"PA3ABC-", std::nullopt},
      {"PA3ABC-123", std::nullopt},
      {"PA3ABC-7-1", std::nullopt},
      {"-7", std::nullopt},
      {"PA3 ABC", std::nullopt},
      {"PA3\xC4"
       "BC",
       std::nullopt},
      {"PA3ABC\r", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_callsign(c.text), c.call) << c.text;
}

}  // namespace
}  // namespace gate

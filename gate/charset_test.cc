/*
 * Tests the conversions byte by byte in both directions, and the names of the sets.
 */
#include "gate/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace gate {
namespace {

// The shade block B0 exists in UTF-8 but not in latin1, so only the latin1 result has a "?".
TEST(Charset, ConvertsBothWaysAndMarksWhatTheOtherSetLacks) {
  // "Café ç ï £ ░" in code page 437; latin1 has no shade block.
  const std::string box = "Caf\x82 \x87 \x8B \x9C \xB0\r\n";
  EXPECT_EQ(to_user(Charset::cp437, box), box);
  EXPECT_EQ(to_user(Charset::utf8, box), "Caf\xC3\xA9 \xC3\xA7 \xC3\xAF \xC2\xA3 \xE2\x96\x91\r\n");
  EXPECT_EQ(to_user(Charset::latin1, box), "Caf\xE9 \xE7 \xEF \xA3 ?\r\n");
  // The dash, three bytes long, becomes one "?", and the stray FF another. The literal is split
  // before the 1 because a hex escape would take that digit in.
  EXPECT_EQ(from_user(Charset::utf8,
                      "\xC3\xA9\xC3\x86\xE2\x80\x94\xFF"
                      "1"),
            "\x82\x92??1");
  // FE is a letter in latin1 that code page 437 lacks.
  EXPECT_EQ(from_user(Charset::latin1, "\xE9\xC6\xFE"), "\x82\x92?");
  EXPECT_EQ(from_user(Charset::cp437, "\xE9"), "\xE9");
}

// An unknown name and an empty one both give nothing, not a default set.
TEST(Charset, KnowsItsNames) {
  EXPECT_EQ(parse_charset("CP437"), Charset::cp437);
  EXPECT_EQ(parse_charset("latin1"), Charset::latin1);
  EXPECT_EQ(parse_charset("utf-8"), Charset::utf8);
  EXPECT_EQ(parse_charset("UTF8"), Charset::utf8);
  EXPECT_FALSE(parse_charset("ascii"));
  EXPECT_FALSE(parse_charset(""));
  EXPECT_STREQ(charset_name(Charset::utf8), "utf-8");
}

}  // namespace
}  // namespace gate

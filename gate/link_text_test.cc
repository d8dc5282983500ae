/*
 * Checks the line end conversion, the telnet escape and the cutting into writes with small tables
 * of input and expected bytes.
 */
#include "gate/link_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gate {
namespace {

struct Case {
  std::string name;
  std::string text;
  LineEnd end;
  bool telnet;
  std::string out;
};

TEST(LinkText, GivesTheLinkItsLineEndAndEscape) {
  const Case cases[] = {
      {"crlf stays", "a\r\nb\r\n", LineEnd::crlf, false, "a\r\nb\r\n"},
      {"cr", "a\r\nb\r\n", LineEnd::cr, false, "a\rb\r"},
      {"lone ends pass", "a\rb\nc\n\r", LineEnd::cr, false, "a\rb\nc\n\r"},
      {"CR CR LF", "a\r\r\n", LineEnd::cr, false, "a\r\r"},
      {"high bytes pass", "\x80\xE9\xFF\r\n", LineEnd::cr, false, "\x80\xE9\xFF\r"},
      {"telnet doubles 0xFF", "\xFF\r\n", LineEnd::crlf, true, "\xFF\xFF\r\n"},
      {"empty", "", LineEnd::cr, true, ""},
      {"cr and telnet", "\xFF\r\n\r\r\n", LineEnd::cr, true, "\xFF\xFF\r\r\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link_text(c.text, c.end, c.telnet), c.out) << c.name;
    // Measured against the same expected text, so that the count and the conversion cannot drift
    // apart unnoticed.
    EXPECT_EQ(link_size(c.text, c.end, c.telnet), c.out.size()) << c.name;
  }
}

TEST(Pieces, CutsAtTheLimitAndKeepsEveryByte) {
  using Pieces = std::vector<std::string_view>;
  // Seven bytes at three a write leave a last piece of one; the next case divides evenly and must
  // not give an empty piece at its end.
  EXPECT_EQ(pieces("abcdefg", 3), (Pieces{"abc", "def", "g"}));
  EXPECT_EQ(pieces("abcdef", 3), (Pieces{"abc", "def"}));
  EXPECT_EQ(pieces("abcdef", 0), (Pieces{"abcdef"}));
  EXPECT_EQ(pieces("ab", 128), (Pieces{"ab"}));
  EXPECT_TRUE(pieces("", 3).empty());
}

}  // namespace
}  // namespace gate

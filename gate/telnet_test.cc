/*
 * Checks the telnet filter and the doubling of 0xFF against tables of inputs with their expected
 * bytes. Each filter input runs twice, once whole and once a byte at a time through a single
 * filter, whose state must carry a command over from one call to the next.
 */
#include "gate/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace gate {
namespace {

struct Case {
  std::string name;
  std::string in;
  std::string data;
};

TEST(TelnetFilter, DropsCommandsAndKeepsData) {
  using std::string_literals::operator""s;
  // The literals are split before the b, which a hex escape would take as another digit; the one
  // with \x00 needs its s suffix, or it would end there.
  const Case cases[] = {
      {"plain", "//lees 1\r\n", "//lees 1\r\n"},
      {"negotiation", "\xFF\xFB\x01\xFF\xFD\x03L\r", "L\r"},
      {"escaped 0xFF",
       "a\xFF\xFF"
       "b",
       "a\xFF"
       "b"},
      {"two-byte command",
       "a\xFF\xF1"
       "b",
       "ab"},
      {"subnegotiation", "\xFF\xFA\x18\x00VT100\xFF\xF0x"s, "x"},
      {"0xFF inside subnegotiation", "\xFF\xFA\x18\xFF\xFF\xFF\xF0y", "y"},
      {"high bytes pass", "\x80\xE9\xFE", "\x80\xE9\xFE"},
  };
  for (const Case& c : cases) {
    TelnetFilter whole;
    EXPECT_EQ(whole.data(c.in), c.data) << c.name;
    // The same a byte at a time: a command may be cut anywhere.
    TelnetFilter bytewise;
    std::string out;
    for (const char b : c.in) out += bytewise.data(std::string(1, b));
    EXPECT_EQ(out, c.data) << c.name << " bytewise";
  }
}

TEST(TelnetEscaped, DoublesTheCommandEscapeOnly) {
  EXPECT_EQ(telnet_escaped("a\xFF"
                           "b\xFE\xFF"),
            "a\xFF\xFF"
            "b\xFE\xFF\xFF");
  EXPECT_EQ(telnet_escaped(""), "");
}

}  // namespace
}  // namespace gate

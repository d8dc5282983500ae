#include "store/cp437.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace store {
namespace {

std::string utf8_of(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

TEST(Cp437, ShowsTheDosTextsCharacters) {
  EXPECT_EQ(utf8_from_cp437("Caf\x82 \x9B \xC9\xCD\xBB"), "Café ¢ ╔═╗");
  EXPECT_EQ(cp437_from_utf8("Café ¢ ╔═╗"), "Caf\x82 \x9B \xC9\xCD\xBB");
  // The euro came after the code page; a sequence cut short is a "?" a byte.
  EXPECT_EQ(cp437_from_utf8("5 € en \xE2\x82"), "5 ? en ??");
}

// The table against the host's iconv, which mbxstore went through before:
// every byte one way, every character the other.
TEST(Cp437, ConvertsAsTheHostsIconvDoes) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  EXPECT_EQ(utf8_from_cp437(every_byte), cp437_to("UTF-8", every_byte));

  // The whole first plane and the language tags (which iconv drops); of
  // the other planes, which the code page has nothing of, a sample.
  std::string characters;
  for (char32_t code = 0; code <= 0x10FFFF;
       code += code < 0x10000 || (code >= 0xE0000 && code < 0xE0100) ? 1 : 251) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    characters += utf8_of(code);
    if (characters.size() >= 1 << 14) {
      ASSERT_EQ(cp437_from_utf8(characters), cp437_from("UTF-8", characters))
          << "up to U+" << std::hex << static_cast<unsigned long>(code);
      characters.clear();
    }
  }
  EXPECT_EQ(cp437_from_utf8(characters), cp437_from("UTF-8", characters));
}

TEST(Cp437, TakesWhatIsNoUtf8AsTheHostsIconvDoes) {
  for (const std::string text : {"\x80",
                                 "\xBF\xBF",
                                 "\xC0\xAF",
                                 "\xC1\xBF",
                                 "\xC3",
                                 "a\xC3(b",
                                 "\xE0\x80\x80",
                                 "\xE0\x9F\xBF",
                                 "\xE2\x82",
                                 "\xE2\x82z",
                                 "\xED\xA0\x80",
                                 "\xED\xBF\xBF",
                                 "\xEF\xBF\xBF",
                                 "\xF0\x8F\xBF\xBF",
                                 "\xF0\x90\x80",
                                 "\xF4\x8F\xBF\xBF",
                                 "\xF4\x90\x80\x80",
                                 "\xF5\x80\x80\x80",
                                 "\xF8\x88\x80\x80\x80",
                                 "\xFE\xFF",
                                 "\xF3\xA0\x80\x81x"}) {
    EXPECT_EQ(cp437_from_utf8(text), cp437_from("UTF-8", text)) << testing::PrintToString(text);
  }
  // Runs of pieces of characters and stray bytes in every order.
  const std::string pieces[] = {"a",    "\x80", "\xC3", "\xA9", "\xE2", "\x94", "\x82",
                                "\xF0", "\x9F", "\x98", "\xED", "\xA0", "\xFF", "\xF4"};
  std::mt19937 random(437);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += pieces[piece(random)];
    ASSERT_EQ(cp437_from_utf8(text), cp437_from("UTF-8", text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace store

#pragma once

#include <string>
#include <string_view>

// The DOS programs read and write code page 437; a sysop types UTF-8. Those
// two ways go by a table of the code page, the same as the host's iconv
// has; every other character set goes through iconv, and throws Failure
// when the host has no table for it.

namespace store {

// A character that code page 437 lacks, and a byte that is no UTF-8, each
// become "?".
std::string cp437_from_utf8(std::string_view utf8);
std::string utf8_from_cp437(std::string_view cp437);

// The same both ways for any character set iconv knows by `name` ("UTF-8",
// "ISO-8859-1"): what has no equivalent becomes "?". Text in a set of one
// byte a character loses one byte for each "?", UTF-8 one character.
std::string cp437_from(const char* name, std::string_view text);
std::string cp437_to(const char* name, std::string_view cp437);

}  // namespace store

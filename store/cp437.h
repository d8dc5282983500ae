#pragma once

#include <string>
#include <string_view>

// The DOS programs read and write code page 437; a sysop types UTF-8. Both
// ways go through the host's iconv. Throws Failure when the host has no
// table for code page 437.

namespace store {

// A character that code page 437 lacks, and a byte that is no UTF-8, each
// become "?".
std::string cp437_from_utf8(std::string_view utf8);
std::string utf8_from_cp437(std::string_view cp437);

}  // namespace store

#pragma once

#include <string>
#include <string_view>

#include "common/dialect.h"

// The text operations both programs build their values with.

namespace common {

// a-z to A-Z; the list builder also maps the seven code page 437 letters
// with accents it knows.
std::string upper_case(std::string_view text, Dialect dialect);

// A directory value from its 4th character on (its drive letter, colon and
// backslash are never used).
std::string directory_part(std::string_view directory);

// Part of a text from position (from 1) on, at most count characters; fewer or
// none where the text ends early. A position below 1 is 5.
std::string mid(std::string_view text, int position, std::size_t count = std::string::npos);
// The same part, without a copy of it.
std::string_view mid_view(std::string_view text, int position,
                          std::size_t count = std::string::npos);

}  // namespace common

#pragma once

#include <optional>
#include <string>
#include <string_view>

// The highest message number the box ever gave, kept in "mbxstore.highest"
// (a name no DOS listing shows): one line of digits. A new message always
// gets a number above it, also when the newest messages were removed, so
// that a number a user saw in a menu never stands for another message.
// Written only as part of a change, under its journal, and only by a change
// that removes the message bearing the highest number (until then its
// record says it); renumber sets it to the last new number.

namespace store {

inline constexpr std::string_view kHighestName = "mbxstore.highest";

// Throws Failure for a text that is no such line.
unsigned long parse_highest(std::string_view text);
std::string highest_text(unsigned long number);

}  // namespace store

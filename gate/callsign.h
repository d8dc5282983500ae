#pragma once

#include <optional>
#include <string>
#include <string_view>

// A station's callsign as the nodes hand it on: 1 to 6 letters and digits,
// at least one of them a digit, and optionally "-" and an SSID from 0 to 15.

namespace gate {

// The callsign upper-cased, or nothing when the text is no callsign. Blanks
// around it are left out.
std::optional<std::string> parse_callsign(std::string_view text);

}  // namespace gate

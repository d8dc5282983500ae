#pragma once

#include <cstdint>
#include <string>

// Holds the conversions and rounding of a real-mode program against the
// library's, on this host: the float_text and float_math functions compiled
// natively give, for the same input, what the library gives.

namespace realmode {

// Empty when the float with these bits converts and rounds as the library
// does; else what differs.
std::string check_float(std::uint32_t bits);

// The same for the text "digits e power" read as a float.
std::string check_text(const std::string& digits, std::int64_t power);

// A text of random digits and power for a seed: lengths and powers around
// the edges of the floats, halfway cases among them.
void random_text(std::uint64_t seed, std::string& digits, std::int64_t& power);

}  // namespace realmode

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Exact conversions between single-precision reals and decimal text, with
// nothing but integer arithmetic: what the library's compiled part does for
// the programs on a host that has it.

namespace realmode {

// The float nearest to digits x 10^power (ties to even), digits being
// decimal digits. Nothing when it is too big for a float, or not zero but
// nearer to zero than to the least float.
std::optional<float> nearest_float(std::string_view digits, std::int64_t power);

// A positive finite value rounded to `significant` decimal digits (ties to
// even): the digits, and the power of ten of the first.
struct Scientific {
  std::string digits;
  int power;
};
Scientific scientific(double value, int significant);

}  // namespace realmode

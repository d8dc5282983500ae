#pragma once

#include <string_view>

#include "common/variant.h"

// The numeric value of a text, as each program reads numbers: leading blanks,
// tabs and LF skipped; "&" forms for hexadecimal, octal (and, in the list
// builder, binary); otherwise sign, digits, point, fraction and exponent.
// Reading stops at the first byte that cannot continue the number; a text
// that holds no number is 0. The result is single precision.

namespace common {

float numeric_value(std::string_view text, Variant variant);

}  // namespace common

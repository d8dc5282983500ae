#pragma once

#include <string_view>

#include "common/dialect.h"

// The numeric value of a text, as each program reads numbers: leading blanks,
// tabs and LF skipped; "&" forms for hexadecimal, octal (and, in the list
// builder, binary); otherwise sign, digits, point, fraction and exponent.
// Reading stops at the first byte that cannot continue the number; a text
// that holds no number is 0. The result is single precision, rounded
// correctly from the decimal text however many digits it has; a value beyond
// the range of a float is +/-infinity, one too small for it is 0. The list
// builder takes "&H", "&O", "&Q" and "&B"; the message reader "&H", "&O" and
// "&" straight before octal digits, and passes blanks, tabs, CR and LF inside
// a decimal number. The letters after "&" and the exponent's E or D may be of
// either case.

namespace common {

float numeric_value(std::string_view text, Dialect dialect);

}  // namespace common

#pragma once

#include <string>

// A number written as text: one sign character (a blank when not negative,
// "-" otherwise) and the digits, at most seven significant ones. Whole
// numbers below 10^7 are written as plain digits; others in the shortest
// form of seven significant digits, with an exponent ("1E+08") when the value
// is at least 10^7 or below 0.01.

namespace common {

std::string number_text(float value);

}  // namespace common

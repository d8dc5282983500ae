#pragma once

#include <string>

// A number written as text: one sign character (a blank when not negative,
// "-" otherwise) and the digits, at most seven significant ones. Whole
// numbers below 10^7 are written as plain digits; others in the shortest
// form of seven significant digits, with an exponent ("1E+08") when the value
// is at least 10^7 or below 0.01. A number below 1 has no 0 before its
// point (" .5"); an exponent has a sign and two digits (" 1.5E-10").
// Infinity is " INF" or "-INF", and a NaN " NAN".

namespace common {

std::string number_text(float value);

}  // namespace common

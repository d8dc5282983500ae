/*
 * Turns a float into its sign character and digits. Whole numbers below 10^7 have their digits
 * peeled off directly; other finite values are rounded to seven digits by std::to_chars, whose
 * scientific form is split into digits and a power of ten. That power then picks between exponent
 * and plain layout.
 */
#include "common/number_to_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace common {

namespace {

constexpr int kSignificantDigits = 7;

}  // namespace

std::string number_text(float value) {
  // Whole numbers below 10^7 (every message number) are their digits as they
  // stand, without the rounding to seven significant digits below.
  const float absolute = std::fabs(value);
  if (absolute < 1e7f && absolute == std::trunc(absolute)) {
    // Filled from the back: at most seven digits and the sign, so eight of the nine bytes are
    // used.
    char digits[9];
    char* const end = digits + sizeof digits;
    char* p = end;
    auto whole = static_cast<std::uint32_t>(absolute);
    do {
      *--p = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    *--p = value < 0 ? '-' : ' ';
    return std::string(p, static_cast<std::size_t>(end - p));
  }
  std::string text(1, value < 0 ? '-' : ' ');
  if (std::isnan(value)) return text + "NAN";
  if (std::isinf(value)) return text + "INF";
  if (value == 0) return text + "0";
  // "d.dddddde+XX": the seven significant digits and the power of ten of the
  // first, after rounding (9999999.5 becomes 1e+07).
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(static_cast<double>(value)),
                    std::chars_format::scientific, kSignificantDigits - 1);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  digits += scientific[0];
  digits += scientific.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int power = 0;
  // std::from_chars takes a minus but no plus, so a '+' is stepped over: "e+08" is read from its
  // 0.
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'),
                  scientific.data() + scientific.size(), power);

  // Decided on the power after rounding: 0.01f is stored slightly below 0.01 but rounds to
  // 1.000000e-02, so it is written " .01".
  if (power >= kSignificantDigits || power < -2) {
    text += digits[0];
    if (digits.size() > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += power < 0 ? "E-" : "E+";
    const int magnitude = std::abs(power);
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
  } else if (power < 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-power - 1), '0');
    text += digits;
  } else {
    const std::size_t whole = static_cast<std::size_t>(power) + 1;
    if (digits.size() <= whole) {
      text += digits;
      // Puts back zeros the trimming took: 1000000.5 rounds to 1.000000e+06, which leaves "1" and
      // needs six.
      text.append(whole - digits.size(), '0');
    } else {
      text.append(digits, 0, whole);
      text += '.';
      text.append(digits, whole);
    }
  }
  return text;
}

}  // namespace common

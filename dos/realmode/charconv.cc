// The library's float conversions, which live in its compiled part: here
// over the exact ones of float_text, for the two forms the programs use.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/realmode/float_text.h"

namespace std {

// Decimal digits with an optional exponent ("123e-4").
from_chars_result from_chars(const char* first, const char* last, float& value, chars_format) {
  const char* p = first;
  const char* digits_start = p;
  while (p != last && *p >= '0' && *p <= '9') ++p;
  if (p == digits_start) return {first, errc::invalid_argument};
  const std::string_view digits(digits_start, static_cast<std::size_t>(p - digits_start));
  std::int64_t power = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool negative = false;
    if (q != last && (*q == '-' || *q == '+')) negative = *q++ == '-';
    std::int64_t exponent = 0;
    const char* exponent_start = q;
    while (q != last && *q >= '0' && *q <= '9') {
      if (exponent < 100'000'000) exponent = exponent * 10 + (*q - '0');
      ++q;
    }
    if (q != exponent_start) {
      power = negative ? -exponent : exponent;
      p = q;
    }
  }
  const std::optional<float> nearest = realmode::nearest_float(digits, power);
  if (!nearest) return {p, errc::result_out_of_range};
  value = *nearest;
  return {p, errc{}};
}

// "d.ddde+XX" with `precision` digits after the point, for a positive value.
to_chars_result to_chars(char* first, char* last, double value, chars_format, int precision) {
  const realmode::Scientific s = realmode::scientific(value, precision + 1);
  char text[48];
  std::size_t n = 0;
  text[n++] = s.digits[0];
  if (precision > 0) {
    text[n++] = '.';
    for (std::size_t i = 1; i < s.digits.size(); ++i) text[n++] = s.digits[i];
  }
  text[n++] = 'e';
  text[n++] = s.power < 0 ? '-' : '+';
  const int magnitude = s.power < 0 ? -s.power : s.power;
  if (magnitude >= 100) text[n++] = static_cast<char>('0' + magnitude / 100);
  text[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  text[n++] = static_cast<char>('0' + magnitude % 10);
  if (static_cast<std::size_t>(last - first) < n) return {last, errc::value_too_large};
  for (std::size_t i = 0; i < n; ++i) first[i] = text[i];
  return {first + n, errc{}};
}

}  // namespace std

/*
 * Checks the float_math rounding functions and the float_text conversions against the standard
 * library, and describes the differences as text, with an empty string for none. check_float takes
 * one bit pattern, compares the three roundings, and for positive finite values also the decimal
 * text. It then hands the value's shortest digits to check_text, which compares the reading back.
 * random_text supplies further inputs for check_text, fixed entirely by the seed, so a reported
 * difference can be reproduced.
 */
#include "dos/realmode/float_check.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#include "dos/realmode/float_math.h"
#include "dos/realmode/float_text.h"

namespace realmode {

namespace {

// Equal as bits: a zero's sign and a NaN's payload count.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::string hex(std::uint32_t b) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, b, 16).ptr;
  return "0x" + std::string(text, end);
}

// Scrambles the bits with wrapping unsigned arithmetic, so that neighbouring seeds give unrelated
// values.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::string check_float(std::uint32_t bits) {
  const float f = std::bit_cast<float>(bits);
  std::string fault;
  if (!same_bits(truncate(f), std::trunc(f))) fault += " trunc";
  if (!same_bits(floor(f), std::floor(f))) fault += " floor";
  if (!same_bits(round(f), std::round(f))) fault += " round";
  // Zeros, negatives, infinities and NaNs stop at the rounding checks, since scientific does not
  // read the sign.
  if (std::isfinite(f) && f > 0) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(f),
                                   std::chars_format::scientific, 6)
                         .ptr;
    const std::string library(text, end);
    // Precision 6 counts digits after the point, hence 7 significant ones here. For 1.5 they are
    // "1500000" with power 0, which become "1.500000e+00".
    const Scientific ours = scientific(static_cast<double>(f), 7);
    std::string mine = ours.digits.substr(0, 1) + "." + ours.digits.substr(1) + "e";
    mine += ours.power < 0 ? '-' : '+';
    const int magnitude = ours.power < 0 ? -ours.power : ours.power;
    // The library writes at least two exponent digits. A float's power stays within two, so one
    // padding zero is enough.
    if (magnitude < 10) mine += '0';
    mine += std::to_string(magnitude);
    if (mine != library) fault += " text " + mine + " for " + library;
    // The shortest exact digits of the float read back as the float.
    char exact[64];
    const auto exact_end =
        std::to_chars(exact, exact + sizeof exact, f, std::chars_format::scientific).ptr;
    const std::string_view shortest(exact, static_cast<std::size_t>(exact_end - exact));
    const std::size_t e = shortest.find('e');
    std::string digits(1, shortest[0]);
    // With a single digit there is no point and 'e' stands at index 1; otherwise the fraction
    // starts at index 2.
    if (e > 2) digits.append(shortest.substr(2, e - 2));
    int power = 0;
    // from_chars for integers accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(shortest.data() + e + 1 + (shortest[e + 1] == '+'),
                    shortest.data() + shortest.size(), power);
    // The point moves behind the last digit: 1.1754944e-38 becomes 11754944 with power -38 - 8 + 1
    // = -45.
    fault += check_text(digits, power - static_cast<int>(digits.size()) + 1);
  }
  return fault.empty() ? fault : hex(bits) + fault;
}

std::string check_text(const std::string& digits, std::int64_t power) {
  const std::string text = digits + "e" + std::to_string(power);
  float library = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), library);
  (void)end;
  const std::optional<float> ours = nearest_float(digits, power);
  const bool library_out = error == std::errc::result_out_of_range;
  // Both sides must agree on range first; when both refuse, there is no value to compare and the
  // texts count as equal.
  if (library_out != !ours.has_value()) {
    return " " + text + ": out of range " + (library_out ? "for the library" : "for ours");
  }
  if (ours && !same_bits(*ours, library)) {
    return " " + text + ": " + hex(std::bit_cast<std::uint32_t>(*ours)) + " for " +
           hex(std::bit_cast<std::uint32_t>(library));
  }
  return {};
}

void random_text(std::uint64_t seed, std::string& digits, std::int64_t& power) {
  std::uint64_t r = mix(seed);
  // Mixes again before each draw and gives 0 to n - 1. The order of the draws is part of what a
  // seed means.
  const auto next = [&](std::uint64_t n) {
    r = mix(r);
    return r % n;
  };
  std::size_t length = 1 + next(4) == 0 ? next(200) : next(12);
  if (length == 0) length = 1;
  digits.clear();
  digits += static_cast<char>('1' + next(9));
  for (std::size_t i = 1; i < length; ++i) digits += static_cast<char>('0' + next(10));
  // Halfway between two floats, or nearly: a digit string that ends in 5
  // followed by zeros, often enough.
  if (next(4) == 0 && length > 8) {
    digits[8] = '5';
    for (std::size_t i = 9; i < length; ++i) digits[i] = '0';
  }
  // The first digit's power of ten runs from -55 to 44, past both ends of the floats. Subtracting
  // the other digits gives the power of the last one.
  const std::int64_t leading = static_cast<std::int64_t>(next(100)) - 55;
  power = leading - static_cast<std::int64_t>(length) + 1;
}

}  // namespace realmode

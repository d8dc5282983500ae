#include "common/text_to_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace common {

namespace {

// More significant digits than any float needs to be rounded correctly;
// the digits after them only tell whether anything non-zero was cut off.
constexpr std::size_t kKeptDigits = 200;
// Far beyond any float, and small enough that no sum of exponents overflows.
constexpr std::int64_t kExponentLimit = 1'000'000;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

float saturate(double value) {
  if (value > std::numeric_limits<float>::max()) return kInfinity;
  if (value < -std::numeric_limits<float>::max()) return -kInfinity;
  return static_cast<float>(value);
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text after "&".
float radix_value(std::string_view text, Dialect dialect) {
  std::size_t i = 0;
  int base = 8;
  const char letter = text.empty() ? '\0' : text[0];
  switch (letter) {
    case 'H':
    case 'h':
      base = 16;
      ++i;
      break;
    case 'O':
    case 'o':
      ++i;
      break;
    case 'Q':
    case 'q':
      if (dialect != Dialect::list_builder) return 0;
      ++i;
      break;
    case 'B':
    case 'b':
      if (dialect != Dialect::list_builder) return 0;
      base = 2;
      ++i;
      break;
    default:
      // The message reader takes octal digits straight after "&".
      if (dialect != Dialect::message_reader) return 0;
  }
  double value = 0;
  for (; i < text.size(); ++i) {
    const int digit = digit_value(text[i]);
    if (digit >= base) break;
    value = value * base + digit;
  }
  return saturate(value);
}

class DecimalScanner {
 public:
  DecimalScanner(std::string_view text, Dialect dialect)
      : text_(text), gaps_(dialect == Dialect::message_reader) {}

  float value() {
    bool negative = false;
    if (at('+') || at('-')) {
      negative = text_[i_] == '-';
      advance();
    }
    bool any_digit = false;
    while (digit_here()) {
      any_digit = true;
      take_digit(false);
    }
    if (at('.')) {
      advance();
      while (digit_here()) {
        any_digit = true;
        take_digit(true);
      }
    }
    if (!any_digit) return 0;
    const std::int64_t exponent = exponent_part();
    if (digits_.empty()) return 0;
    const float magnitude = scaled(exponent);
    return negative ? -magnitude : magnitude;
  }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  bool digit_here() const { return i_ < text_.size() && is_digit(text_[i_]); }

  // Steps past a byte; the message reader also passes the blanks, tabs, CR
  // and LF that follow it inside a number.
  void advance() {
    ++i_;
    if (!gaps_) return;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++i_;
    }
  }

  void take_digit(bool fraction) {
    const char c = text_[i_];
    advance();
    if (digits_.empty() && c == '0') {
      if (fraction) --shift_;
      return;
    }
    if (digits_.size() < kKeptDigits) {
      digits_.push_back(c);
      if (fraction) --shift_;
    } else {
      if (!fraction) ++shift_;
      if (c != '0') cut_nonzero_ = true;
    }
  }

  std::int64_t exponent_part() {
    if (!(at('E') || at('e') || at('D') || at('d'))) return 0;
    advance();
    bool negative = false;
    if (at('+') || at('-')) {
      negative = text_[i_] == '-';
      advance();
    }
    std::int64_t exponent = 0;
    while (digit_here()) {
      exponent = std::min(exponent * 10 + (text_[i_] - '0'), kExponentLimit);
      advance();
    }
    return negative ? -exponent : exponent;
  }

  // digits_ times ten to the power of shift_ + exponent.
  float scaled(std::int64_t exponent) {
    if (cut_nonzero_) {
      // A last digit that stands for everything cut off keeps the rounding right.
      digits_.push_back('1');
      --shift_;
    }
    const std::int64_t power =
        std::clamp(shift_ + exponent, -kExponentLimit * 2, kExponentLimit * 2);
    std::string number = digits_;
    number += 'e';
    number += std::to_string(power);
    float result = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    (void)end;
    if (error == std::errc::result_out_of_range) {
      const std::int64_t leading = power + static_cast<std::int64_t>(digits_.size()) - 1;
      return leading > 0 ? kInfinity : 0;
    }
    return result;
  }

  std::string_view text_;
  const bool gaps_;
  std::size_t i_ = 0;
  std::string digits_;      // significant digits, without leading zeros
  std::int64_t shift_ = 0;  // power of ten that digits_ is to be scaled by
  bool cut_nonzero_ = false;
};

}  // namespace

float numeric_value(std::string_view text, Dialect dialect) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  text.remove_prefix(i);
  if (!text.empty() && text[0] == '&') return radix_value(text.substr(1), dialect);
  return DecimalScanner(text, dialect).value();
}

}  // namespace common

// The numeric value of any text, in both dialects (the first byte picks
// one). The value is never NaN; a byte that cannot continue a number changes
// nothing when appended; a minus sign in front of a digit negates; and a
// plain decimal number (digits, point, sign, exponent and nothing else) has
// the correctly rounded value the C library gives it, subnormals aside.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_to_number.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool plain_decimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789+-.eEdD") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const common::Dialect dialect =
      (data[0] & 1) != 0 ? common::Dialect::message_reader : common::Dialect::list_builder;
  const std::string text(fuzz::text_of(data + 1, size - 1));

  const float value = common::numeric_value(text, dialect);
  fuzz::require(!std::isnan(value), "never NaN");
  fuzz::require(same(common::numeric_value(text + ",", dialect), value),
                "a comma after the text changes nothing");
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    fuzz::require(same(common::numeric_value("-" + text, dialect), -value), "a minus sign negates");
  }

  if (plain_decimal(text)) {
    std::string c_text = text;
    for (char& c : c_text) {
      if (c == 'd' || c == 'D') c = 'e';
    }
    char* end = nullptr;
    errno = 0;
    const float expected = std::strtof(c_text.c_str(), &end);
    const bool whole = end == c_text.c_str() + c_text.size();
    if (whole && (expected == 0 || std::isinf(expected) || std::isnormal(expected))) {
      fuzz::require(value == expected, "a plain decimal number is rounded correctly");
    }
  }
  return 0;
}

/*
 * Turns the stored line into a number and back, refusing a text that is not one to eight digits
 * and a line end.
 */
#include "store/highest_number.h"

#include <charconv>

#include "store/failure.h"

namespace store {

unsigned long parse_highest(std::string_view text) {
  unsigned long number = 0;
  const std::string_view digits = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first other character, so the end check refuses "12x\n" and also
  // "12\n\n".
  if (digits.empty() || digits.size() > 8 || fault != std::errc() ||
      end != digits.data() + digits.size() || !text.ends_with('\n')) {
    throw Failure{std::string(kHighestName) +
                  ": not a message number on a line of its own, so mbxstore does not know "
                  "which numbers were given"};
  }
  return number;
}

std::string highest_text(unsigned long number) { return std::to_string(number) + "\n"; }

}  // namespace store

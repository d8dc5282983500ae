#include "common/text.h"

#include "common/run_error.h"

namespace common {

namespace {

char upper_letter(unsigned char c, Dialect dialect) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (dialect != Dialect::list_builder) return static_cast<char>(c);
  // The code page 437 letters with accents that have a capital there.
  switch (c) {
    case 0x84:
      return '\x8E';  // a umlaut
    case 0x94:
      return '\x99';  // o umlaut
    case 0x81:
      return '\x9A';  // u umlaut
    case 0x82:
      return '\x90';  // e acute
    case 0xA4:
      return '\xA5';  // n tilde
    case 0x86:
      return '\x8F';  // a ring
    case 0x87:
      return '\x80';  // c cedilla
    default:
      return static_cast<char>(c);
  }
}

}  // namespace

std::string upper_case(std::string_view text, Dialect dialect) {
  std::string upper(text);
  for (char& c : upper) c = upper_letter(static_cast<unsigned char>(c), dialect);
  return upper;
}

std::string directory_part(std::string_view directory) { return mid(directory, 4); }

std::string mid(std::string_view text, int position, std::size_t count) {
  return std::string(mid_view(text, position, count));
}

std::string_view mid_view(std::string_view text, int position, std::size_t count) {
  if (position < 1) raise(kIllegalFunctionCall);
  const std::size_t start = static_cast<std::size_t>(position) - 1;
  if (start >= text.size()) return {};
  return text.substr(start, count);
}

}  // namespace common

/*
 * Checks a callsign in two parts, the base before the first dash and the SSID after it, and
 * upper-cases the text only once both have passed.
 */
#include "gate/callsign.h"

#include <cctype>

namespace gate {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_ssid(std::string_view text) {
  if (text.empty() || text.size() > 2 || !is_digit(text[0])) return false;
  if (text.size() == 1) return true;
  // "15" gives 1 * 10 + 5 = 15 and passes, "16" does not; "07" passes and keeps its zero.
  return is_digit(text[1]) && (text[0] - '0') * 10 + (text[1] - '0') <= 15;
}

}  // namespace

std::optional<std::string> parse_callsign(std::string_view text) {
  text = trimmed(text);
  const std::size_t dash = text.find('-');
  // Without a dash, substr takes the whole text; "-7" leaves an empty base, which is refused.
  const std::string_view base = text.substr(0, dash);
  if (base.empty() || base.size() > 6) return std::nullopt;
  bool digit = false;
  for (const char c : base) {
    if (!is_digit(c) && !is_letter(c)) return std::nullopt;
    digit = digit || is_digit(c);
  }
  if (!digit) return std::nullopt;
  // A second dash falls into this part, so "7-1" fails on its length.
  if (dash != std::string_view::npos && !is_ssid(text.substr(dash + 1))) return std::nullopt;
  std::string call(text);
  for (char& c : call) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return call;
}

}  // namespace gate

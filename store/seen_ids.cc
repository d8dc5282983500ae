/*
 * Turns IDs into keys and reads, writes and thins out the list of messages already taken.
 * bulletin_key and mail_key make keys without blanks or line ends, which is what lets seen_text
 * write one entry a line with blanks between its parts and parse_seen split it again. A line that
 * does not fit makes parse_seen throw, so no partial list is returned.
 */
#include "store/seen_ids.h"

#include <algorithm>
#include <charconv>

#include "store/failure.h"
#include "store/stamp.h"

namespace store {

namespace {

constexpr std::string_view kHeader = "mbxstore seen 1";
constexpr std::size_t kLongestKey = 200;

std::string key(char open, std::string_view id, std::string_view close, bool upper) {
  if (id.empty()) return {};
  std::string text(1, open);
  // At most 198 bytes of the ID are kept, so "<" and ">" bring a mail key to 200 and "$" a
  // bulletin key to 199.
  for (char c : id.substr(0, kLongestKey - 2)) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and would all
    // become "_".
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '_';
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    text += c;
  }
  return text + std::string(close);
}

[[noreturn]] void unknown(std::string_view line) {
  throw Failure{std::string(kSeenName) + ": not a list of this mbxstore (\"" +
                std::string(line.substr(0, 40)) + "\")"};
}

SeenId parse_line(std::string_view line) {
  const std::size_t first = line.find(' ');
  // When there is no first blank the search stops here, since npos + 1 would wrap to 0 and look
  // from the start again.
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) unknown(line);
  SeenId seen{std::string(line.substr(0, first)), 0, std::string(line.substr(second + 1))};
  const std::string_view number = line.substr(first + 1, second - first - 1);
  const auto [end, fault] =
      std::from_chars(number.data(), number.data() + number.size(), seen.number);
  // The end must be reached as well, because from_chars stops without a fault at the "x" of "12x".
  // An ID needs its mark and at least one more byte.
  if (!day_number(seen.date) || number.empty() || fault != std::errc() ||
      end != number.data() + number.size() || seen.id.size() < 2 ||
      seen.id.find(' ') != std::string::npos) {
    unknown(line);
  }
  return seen;
}

}  // namespace

std::string bulletin_key(std::string_view bid) { return key('$', bid, "", true); }
std::string mail_key(std::string_view message_id) { return key('<', message_id, ">", false); }

std::vector<SeenId> parse_seen(std::string_view text) {
  std::vector<SeenId> ids;
  bool header = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without its line end counts as cut short and is refused; an empty text skips the
    // loop and gives an empty list.
    if (end == std::string_view::npos) unknown(text);
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!header) {
      if (line != kHeader) unknown(line);
      header = true;
      continue;
    }
    ids.push_back(parse_line(line));
  }
  return ids;
}

std::string seen_text(const std::vector<SeenId>& ids) {
  std::string text = std::string(kHeader) + "\n";
  for (const SeenId& seen : ids) {
    text += seen.date + " " + std::to_string(seen.number) + " " + seen.id + "\n";
  }
  return text;
}

void forget_old(std::vector<SeenId>& ids, long today, long days,
                const std::function<bool(unsigned long)>& in_box) {
  // An entry goes only when both hold: at exactly `days` days it still stays, and in_box is asked
  // only about entries older than that. A date that cannot be read counts as day 0, so as old.
  std::erase_if(ids, [&](const SeenId& seen) {
    return today - day_number(seen.date).value_or(0) > days && !in_box(seen.number);
  });
}

}  // namespace store

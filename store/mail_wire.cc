/*
 * Carries a Mail between mbxstore-mail and mbxstore as a row of fields, each its length in
 * decimal, a colon, the bytes and a comma. As the length goes first, a field may hold any bytes
 * without escaping. Writer and reader must keep the same order of fields, and the reader gives
 * nothing at all for an answer that departs from the form.
 */
#include "store/mail_wire.h"

#include <charconv>
#include <vector>

namespace store {

namespace {

// Goes first as "12:pktbx mail 1," and is compared whole, so a change to the fields needs a new
// text here to keep the two sides from misreading each other.
constexpr std::string_view kForm = "pktbx mail 1";

void put(std::string& wire, std::string_view field) {
  wire += std::to_string(field.size());
  wire += ':';
  wire += field;
  wire += ',';
}

// Takes the next field off the front of `wire`.
std::optional<std::string_view> take(std::string_view& wire) {
  // Unsigned, so from_chars refuses a minus sign; a number too large for it is an error as well.
  std::size_t size = 0;
  const char* end = wire.data() + wire.size();
  const auto [after, error] = std::from_chars(wire.data(), end, size);
  // No sign, no leading zero but for "0", no number beyond what is there.
  if (error != std::errc() || after == wire.data() || (wire[0] == '0' && after - wire.data() > 1) ||
      after == end || *after != ':') {
    return std::nullopt;
  }
  const std::size_t start = static_cast<std::size_t>(after - wire.data()) + 1;
  // Room is needed for the field and its comma. In "5:hello," 6 bytes follow the colon, and 5 is
  // below 6; in "5:cut" only 3 do. Subtracting keeps a huge size from overflowing a sum.
  if (size >= wire.size() - start || wire[start + size] != ',') return std::nullopt;
  const std::string_view field = wire.substr(start, size);
  wire.remove_prefix(start + size + 1);
  return field;
}

bool within(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

// Five plain numbers without padding, as "29 12 26 16 5"; no date gives an empty field.
std::string date_field(const std::optional<Stamp>& date) {
  if (!date) return {};
  return std::to_string(date->day) + " " + std::to_string(date->month) + " " +
         std::to_string(date->year) + " " + std::to_string(date->hour) + " " +
         std::to_string(date->minute);
}

// Nothing inside for a field that is no date; an empty field is no date given.
std::optional<std::optional<Stamp>> date_of(std::string_view field) {
  if (field.empty()) return std::optional<Stamp>();
  std::vector<int> numbers;
  const char* at = field.data();
  const char* end = field.data() + field.size();
  // A space must follow the first four numbers and nothing the fifth. A minus sign gets through
  // from_chars here, and the ranges below then refuse the number.
  while (numbers.size() < 5) {
    int number = 0;
    const auto [after, error] = std::from_chars(at, end, number);
    if (error != std::errc() || after == at) return std::nullopt;
    numbers.push_back(number);
    at = after;
    if (numbers.size() < 5) {
      if (at == end || *at != ' ') return std::nullopt;
      ++at;
    }
  }
  if (at != end) return std::nullopt;
  const Stamp stamp{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
  if (!within(stamp.day, 1, 31) || !within(stamp.month, 1, 12) || !within(stamp.year, 0, 99) ||
      !within(stamp.hour, 0, 23) || !within(stamp.minute, 0, 59)) {
    return std::nullopt;
  }
  return std::optional<Stamp>(stamp);
}

}  // namespace

std::string mail_wire(const Mail& mail) {
  std::string wire;
  wire.reserve(mail.message.body.size() + mail.message.subject.size() + 128);
  put(wire, kForm);
  put(wire, mail.message_id);
  put(wire, date_field(mail.date));
  put(wire, mail.message.from);
  put(wire, mail.message.subject);
  put(wire, mail.message.body);
  return wire;
}

// Each step runs only if the one before gave something, so a failure anywhere leaves body empty
// and one test at the end covers them all. Bytes left over after the body are refused too.
std::optional<Mail> mail_of_wire(std::string_view wire) {
  const std::optional<std::string_view> form = take(wire);
  if (!form || *form != kForm) return std::nullopt;
  const std::optional<std::string_view> id = take(wire);
  const std::optional<std::string_view> date_text = id ? take(wire) : std::nullopt;
  const std::optional<std::optional<Stamp>> date = date_text ? date_of(*date_text) : std::nullopt;
  const std::optional<std::string_view> from = date ? take(wire) : std::nullopt;
  const std::optional<std::string_view> subject = from ? take(wire) : std::nullopt;
  const std::optional<std::string_view> body = subject ? take(wire) : std::nullopt;
  if (!body || !wire.empty()) return std::nullopt;
  Mail mail;
  // The fields are views into the caller's bytes; assigning them to strings copies them, so the
  // Mail outlives the wire.
  mail.message_id = *id;
  mail.date = *date;
  mail.message.from = *from;
  mail.message.subject = *subject;
  mail.message.body = *body;
  return mail;
}

}  // namespace store

#include "command/listing.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace command {

namespace {

constexpr std::string_view kEnd = "\r\n";
constexpr std::int64_t kSecondsPerDay = 86'400;

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Floor division, so times before 1970 fall on the right day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Days from 1970-01-01 to a proleptic Gregorian date, by whole 400-year eras.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719'468;  // from 0000-03-01
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t day_of_era = z - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Digits with a comma every three from the right, written backwards from
// end; returns where they begin.
char* separated_digits(std::uint64_t value, char* end) {
  char* p = end;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) *--p = ',';
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
  return p;
}

void put_two_digits(char* out, std::int64_t value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// "MM-DD-YY" for a day counted from 1970-01-01.
void put_date(char* out, std::int64_t days) {
  const CivilDate date = civil_from_days(days);
  const std::int64_t year = ((date.year % 100) + 100) % 100;
  put_two_digits(out, date.month);
  out[2] = '-';
  put_two_digits(out + 3, date.day);
  out[5] = '-';
  put_two_digits(out + 6, year);
}

// The 12-hour time right-aligned in six columns: " 6:22a", "10:55p".
void put_time(char* out, std::int64_t mtime) {
  // By remainder, not by taking the whole days off: their seconds overflow
  // for the earliest times a host can report.
  const std::int64_t second_of_day = (mtime % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  const std::int64_t hour = second_of_day / 3600;
  const std::int64_t minute = second_of_day / 60 % 60;
  const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
  out[0] = hour12 < 10 ? ' ' : '1';
  out[1] = static_cast<char>('0' + hour12 % 10);
  out[2] = ':';
  put_two_digits(out + 3, minute);
  out[5] = hour < 12 ? 'a' : 'p';
}

void append_padded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// Entry lines are written straight onto the listing, which for a mail store
// of many thousand messages saves a handful of short strings a line. The
// date of the entry before is kept: most entries of a folder share a day.
class EntryWriter {
 public:
  void append(std::string& out, const dos::FoundEntry& entry) {
    // Columns 1-8 and 10-12, unless a name longer than DOS gives pushes the
    // rest of the line to the right.
    char line[64];
    std::size_t n = 0;
    if (entry.name.size() <= 8 && entry.ext.size() <= 3) {
      std::memset(line, ' ', 12);
      std::memcpy(line, entry.name.data(), entry.name.size());
      std::memcpy(line + 9, entry.ext.data(), entry.ext.size());
      n = 12;
    } else {
      append_padded(out, entry.name, 8);
      out += ' ';
      append_padded(out, entry.ext, 3);
    }
    if (entry.directory) {
      std::memcpy(line + n, " <DIR>        ", 14);
      n += 14;
    } else {
      // Right-aligned in 14 columns; the largest size with its commas is
      // longer and pushes the rest on, as it would in a string.
      char digits[32];
      char* const end = digits + sizeof digits;
      const char* const begin = separated_digits(entry.size, end);
      const auto length = static_cast<std::size_t>(end - begin);
      if (length < 14) {
        std::memset(line + n, ' ', 14 - length);
        n += 14 - length;
      }
      std::memcpy(line + n, begin, length);
      n += length;
    }
    const std::int64_t days = floor_div(entry.mtime, kSecondsPerDay);
    if (!date_ || *date_ != days) {
      put_date(date_text_, days);
      date_ = days;
    }
    line[n] = ' ';
    std::memcpy(line + n + 1, date_text_, 8);
    line[n + 9] = ' ';
    line[n + 10] = ' ';
    put_time(line + n + 11, entry.mtime);
    out.append(line, n + 17);
  }

 private:
  std::optional<std::int64_t> date_;
  char date_text_[8] = {};
};

// A name or extension as a number that orders as its bytes do: the bytes
// from the most significant end, zeros after the end. Nothing when a NUL or
// the length would make two different texts equal.
std::optional<std::uint64_t> order_key(std::string_view text, std::size_t width) {
  if (text.size() > width) return std::nullopt;
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    if (i < text.size() && byte == 0) return std::nullopt;
    key = key << 8 | byte;
  }
  return key;
}

}  // namespace

std::string with_separators(std::uint64_t value) {
  char digits[32];
  char* const end = digits + sizeof digits;
  const char* const begin = separated_digits(value, end);
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

std::string listing_date(std::int64_t mtime) {
  char text[8];
  put_date(text, floor_div(mtime, kSecondsPerDay));
  return std::string(text, sizeof text);
}

std::string listing_time(std::int64_t mtime) {
  char text[6];
  put_time(text, mtime);
  return std::string(text, sizeof text);
}

std::string entry_line(const dos::FoundEntry& entry) {
  std::string line;
  EntryWriter().append(line, entry);
  return line;
}

std::string full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries) {
  std::string out;
  out.append(kEnd);
  out.append(" Volume in drive ").append(1, header.drive).append(" has no label").append(kEnd);
  out.append(" Volume Serial Number is ").append(header.serial).append(kEnd);
  out.append(" Directory of ").append(header.directory).append(kEnd);
  out.append(kEnd);
  if (entries.empty()) {
    out.append("File not found").append(kEnd);
    return out;
  }
  // An entry line is 43 columns and its line end.
  out.reserve(out.size() + entries.size() * 45 + 128);
  EntryWriter writer;
  std::uint64_t total = 0;
  for (const dos::FoundEntry& entry : entries) {
    writer.append(out, entry);
    out.append(kEnd);
    if (!entry.directory) total += entry.size;
  }
  out.append(right_aligned(std::to_string(entries.size()), 9))
      .append(" file(s)")
      .append(right_aligned(with_separators(total), 15))
      .append(" bytes")
      .append(kEnd);
  out.append(right_aligned(with_separators(header.bytes_free), 32))
      .append(" bytes free")
      .append(kEnd);
  return out;
}

std::string bare_listing(const std::vector<dos::FoundEntry>& entries) {
  if (entries.empty()) return "File not found" + std::string(kEnd);
  std::string out;
  for (const dos::FoundEntry& entry : entries) {
    out.append(entry.name);
    if (!entry.ext.empty()) out.append(".").append(entry.ext);
    out.append(kEnd);
  }
  return out;
}

void sort_by_name(std::vector<dos::FoundEntry>& entries) {
  // Entries are big and their names short: sorting small keys and moving
  // each entry once is several times quicker than a stable sort of the
  // entries for a folder of many thousand. The position breaks ties, which
  // keeps the sort stable.
  struct Key {
    std::uint64_t name;
    std::uint64_t ext;
    std::size_t position;
    bool operator<(const Key& other) const {
      return std::tie(name, ext, position) < std::tie(other.name, other.ext, other.position);
    }
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto name = order_key(entries[i].name, 8);
    const auto ext = order_key(entries[i].ext, 3);
    if (!name || !ext) {
      // Not an 8.3 name as DOS reports it: compare the texts themselves.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const dos::FoundEntry& a, const dos::FoundEntry& b) {
                         return std::tie(a.name, a.ext) < std::tie(b.name, b.ext);
                       });
      return;
    }
    keys.push_back(Key{*name, *ext, i});
  }
  std::sort(keys.begin(), keys.end());
  // Slot i takes the entry at keys[i].position. Moved cycle by cycle, in
  // place, so the entries are not held twice; a slot done points at itself.
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].position == start) continue;
    dos::FoundEntry first = std::move(entries[start]);
    std::size_t slot = start;
    while (keys[slot].position != start) {
      const std::size_t from = keys[slot].position;
      entries[slot] = std::move(entries[from]);
      keys[slot].position = slot;
      slot = from;
    }
    entries[slot] = std::move(first);
    keys[slot].position = slot;
  }
}

}  // namespace command

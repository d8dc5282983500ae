#include "command/listing.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace command {

namespace {

constexpr std::string_view kEnd = "\r\n";
constexpr std::int64_t kSecondsPerDay = 86'400;

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string left_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string two_digits(std::int64_t value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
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

}  // namespace

std::string with_separators(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string listing_date(std::int64_t mtime) {
  const CivilDate date = civil_from_days(floor_div(mtime, kSecondsPerDay));
  const std::int64_t year = ((date.year % 100) + 100) % 100;
  return two_digits(date.month) + "-" + two_digits(date.day) + "-" + two_digits(year);
}

std::string listing_time(std::int64_t mtime) {
  const std::int64_t second_of_day = mtime - floor_div(mtime, kSecondsPerDay) * kSecondsPerDay;
  const std::int64_t hour = second_of_day / 3600;
  const std::int64_t minute = second_of_day / 60 % 60;
  const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const std::string text =
      std::to_string(hour12) + ":" + two_digits(minute) + (hour < 12 ? "a" : "p");
  return right_aligned(text, 6);
}

std::string entry_line(const dos::FoundEntry& entry) {
  std::string line = left_aligned(entry.name, 8) + " " + left_aligned(entry.ext, 3);
  line +=
      entry.directory ? left_aligned(" <DIR>", 14) : right_aligned(with_separators(entry.size), 14);
  line += " " + listing_date(entry.mtime) + "  " + listing_time(entry.mtime);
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
  std::uint64_t total = 0;
  for (const dos::FoundEntry& entry : entries) {
    out.append(entry_line(entry)).append(kEnd);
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
  std::stable_sort(entries.begin(), entries.end(),
                   [](const dos::FoundEntry& a, const dos::FoundEntry& b) {
                     return std::tie(a.name, a.ext) < std::tie(b.name, b.ext);
                   });
}

}  // namespace command

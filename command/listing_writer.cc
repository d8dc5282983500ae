/*
 * Writes the parts of a listing line as characters into buffers the caller provides, without
 * terminators. EntryWriter::append builds a line in a local array from name, size or folder mark,
 * date and time, and appends it in one go. Dates come from calendar arithmetic on a day number and
 * involve no time zone. Times before 1970 work because both the day and the second of the day are
 * rounded down.
 */
#include "command/listing_writer.h"

#include <cstring>
#include <string_view>

namespace command {

namespace {

struct CivilDate {
  // Needs 64 bits: the earliest time lies hundreds of billions of years back.
  std::int64_t year;
  int month;
  int day;
};

// Days from 1970-01-01 to a proleptic Gregorian date, by whole 400-year eras.
CivilDate civil_from_days(std::int64_t days) {
  // Counting years from March puts the leap day at the end of a year. Day 0 gives z = 719,468, era
  // 4 and day of era 135,080.
  const std::int64_t z = days + 719'468;  // from 0000-03-01
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t day_of_era = z - era * 146'097;
  // Takes off the leap days passed so far, so that 365 divides evenly into years. For day 0 this
  // is 134,991 / 365 = 369, and the day of the year is 306.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March make 153 days. Day 306 gives month 10, which is January, and day 1.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // January and February belong to the shifted year begun the March before, so 1969 becomes 1970.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The value must be from 0 to 99.
void put_two_digits(char* out, std::int64_t value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Division truncates towards zero, so -60 / 86,400 is 0 and needs one less; an exact quotient is
  // left alone.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

char* put_separated_digits(std::uint64_t value, char* end) {
  char* p = end;
  int digits = 0;
  // The test comes last so that 0 still writes one digit. The largest value takes 20 digits and 6
  // commas, 26 characters.
  do {
    // The comma is put only when another digit follows, so 999 gets none in front.
    if (digits > 0 && digits % 3 == 0) *--p = ',';
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
  return p;
}

void put_date(char* out, std::int64_t days) {
  const CivilDate date = civil_from_days(days);
  // The remainder of a negative year is negative; -57 becomes 43.
  const std::int64_t year = ((date.year % 100) + 100) % 100;
  put_two_digits(out, date.month);
  out[2] = '-';
  put_two_digits(out + 3, date.day);
  out[5] = '-';
  put_two_digits(out + 6, year);
}

void put_time(char* out, std::int64_t mtime) {
  // By remainder, not by taking the whole days off: their seconds overflow
  // for the earliest times a host can report.
  const std::int64_t second_of_day = (mtime % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  const std::int64_t hour = second_of_day / 3600;
  const std::int64_t minute = second_of_day / 60 % 60;
  // Both midnight and noon show as 12; the letter tells them apart.
  const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
  out[0] = hour12 < 10 ? ' ' : '1';
  out[1] = static_cast<char>('0' + hour12 % 10);
  out[2] = ':';
  put_two_digits(out + 3, minute);
  out[5] = hour < 12 ? 'a' : 'p';
}

void EntryWriter::append(std::string& out, const dos::FoundEntry& entry) {
  // The name in columns 1-8, the extension in 10-12.
  char line[64];
  const std::string_view name = entry.name;
  const std::string_view ext = entry.ext;
  // Blanks first, so a short name or an empty extension leaves its columns filled. The columns
  // hold for names up to 8 and extensions up to 3 characters, which are copied by their own
  // length.
  std::memset(line, ' ', 12);
  std::memcpy(line, name.data(), name.size());
  std::memcpy(line + 9, ext.data(), ext.size());
  std::size_t n = 12;
  if (entry.directory) {
    std::memcpy(line + n, " <DIR>        ", 14);
    n += 14;
  } else {
    // Right-aligned in 14 columns; the largest size with its commas is
    // longer and pushes the rest on, as it would in a string.
    char digits[kSeparatedDigitsRoom];
    char* const end = digits + sizeof digits;
    const char* const begin = put_separated_digits(entry.size, end);
    const auto length = static_cast<std::size_t>(end - begin);
    if (length < 14) {
      std::memset(line + n, ' ', 14 - length);
      n += 14 - length;
    }
    std::memcpy(line + n, begin, length);
    n += length;
  }
  const std::int64_t days = floor_div(entry.mtime, kSecondsPerDay);
  // The calendar arithmetic is skipped while the day stays the same; the first entry finds no date
  // and fills it.
  if (!date_ || *date_ != days) {
    put_date(date_text_, days);
    date_ = days;
  }
  line[n] = ' ';
  std::memcpy(line + n + 1, date_text_, 8);
  line[n + 9] = ' ';
  line[n + 10] = ' ';
  put_time(line + n + 11, entry.mtime);
  // The 17 are a blank, 8 for the date, two blanks and 6 for the time. With n = 26 the line has 43
  // characters.
  out.append(line, n + 17);
}

}  // namespace command

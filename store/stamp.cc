/*
 * Turns the local clock and DDMMYY texts into Stamps, and Stamps into texts or day counts. Text
 * comes in through parse alone, so with_date and the day_number for text both give nothing for a
 * date that does not exist. Stamps keep two-digit years; full_year widens them where the century
 * matters, for leap years and for day counts, so that counts run on from 1999 to 2000.
 */
#include "store/stamp.h"

#include <time.h>

#include <cstdio>

namespace store {

namespace {

// Two-digit years from 80 on are of the last century: the box's records
// were never written before 1980.
int full_year(int year) { return year >= 80 ? 1900 + year : 2000 + year; }

// Needs a month from 1 to 12, as it indexes the table. Year 00 is 2000, which 400 divides, so
// February has 29 days then.
int days_in_month(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = full_year(year);
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// From a civil date, in the proleptic Gregorian calendar.
long days_from_civil(int y, int m, int d) {
  // Counts years from March, so that the leap day is the last of its year; January and February
  // belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // An era is 400 years or 146097 days. The y - 399 makes the division round down for negative
  // years too.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Days since 1 March. April gives (153 * 1 + 2) / 5 = 31, the length of March; five months in a
  // row from March make 153 days.
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The shift makes 1 January 1970 day 0; 1 January 2000 then comes out as 584388 + 146037 -
  // 719468 = 10957.
  return era * 146097 + doe - 719468;
}

std::optional<Stamp> parse(std::string_view ddmmyy) {
  if (ddmmyy.size() != 6) return std::nullopt;
  int digits[6];
  for (std::size_t i = 0; i < 6; ++i) {
    if (ddmmyy[i] < '0' || ddmmyy[i] > '9') return std::nullopt;
    digits[i] = ddmmyy[i] - '0';
  }
  Stamp stamp;
  stamp.day = digits[0] * 10 + digits[1];
  stamp.month = digits[2] * 10 + digits[3];
  stamp.year = digits[4] * 10 + digits[5];
  // The month has to be checked before the day, because days_in_month relies on it.
  if (stamp.month < 1 || stamp.month > 12) return std::nullopt;
  if (stamp.day < 1 || stamp.day > days_in_month(stamp.month, stamp.year)) return std::nullopt;
  return stamp;
}

// The remainder keeps the text at two digits, and 5 becomes "05".
std::string two(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

Stamp local_now() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900, so 2026 arrives as 126 and leaves as 26.
  return {local.tm_mday, local.tm_mon + 1, local.tm_year % 100, local.tm_hour, local.tm_min};
}

std::optional<Stamp> with_date(const Stamp& time, std::string_view ddmmyy) {
  std::optional<Stamp> date = parse(ddmmyy);
  if (!date) return std::nullopt;
  // Only the time of day is taken over; the day, month and year of the given stamp are dropped.
  date->hour = time.hour;
  date->minute = time.minute;
  return date;
}

std::string record_date(const Stamp& stamp) {
  return two(stamp.day) + two(stamp.month) + two(stamp.year);
}

std::string file_date(const Stamp& stamp) {
  return two(stamp.day) + "-" + two(stamp.month) + "-" + two(stamp.year) + " " + two(stamp.hour) +
         ":" + two(stamp.minute);
}

std::optional<long> day_number(std::string_view ddmmyy) {
  const std::optional<Stamp> date = parse(ddmmyy);
  if (!date) return std::nullopt;
  return day_number(*date);
}

// Takes the stamp as it is, with no check of day or month; the version for text has had parse do
// that.
long day_number(const Stamp& stamp) {
  return days_from_civil(full_year(stamp.year), stamp.month, stamp.day);
}

}  // namespace store

#pragma once

#include <optional>
#include <string>
#include <string_view>

// When a message was written, as the box writes it down: the record's date
// DDMMYY and the message file's "DD-MM-YY HH:MM", local time.

namespace store {

struct Stamp {
  int day = 1;
  int month = 1;
  int year = 0;  // of the century, 0 to 99
  int hour = 0;
  int minute = 0;
};

Stamp local_now();

// A date given as DDMMYY; nothing when it is no date.
std::optional<Stamp> with_date(const Stamp& time, std::string_view ddmmyy);

std::string record_date(const Stamp& stamp);  // "211226"
std::string file_date(const Stamp& stamp);    // "21-12-26 03:14"

// Days since 1 January 1970 of a DDMMYY date, the year in 1980 to 2079;
// nothing when it is no date. Lets expire compare dates.
std::optional<long> day_number(std::string_view ddmmyy);
long day_number(const Stamp& stamp);

}  // namespace store

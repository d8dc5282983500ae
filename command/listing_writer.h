#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/found_entry.h"

// The characters of a listing's lines, put straight into place: for a mail
// store of many thousand messages the listing is written without a handful
// of short strings a line.

namespace command {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Floor division, so times before 1970 fall on the right day.
std::int64_t floor_div(std::int64_t a, std::int64_t b);

// Room for the digits and commas of any 64-bit size.
constexpr std::size_t kSeparatedDigitsRoom = 32;

// Digits with a comma every three from the right, written backwards from
// end; returns where they begin.
char* put_separated_digits(std::uint64_t value, char* end);

// "MM-DD-YY" (8 characters) for a day counted from 1970-01-01.
void put_date(char* out, std::int64_t days);

// The 12-hour time right-aligned in six columns: " 6:22a", "10:55p".
void put_time(char* out, std::int64_t mtime);

// Appends entry lines, without their line ends. The date of the entry before
// is kept: most entries of a folder share a day.
class EntryWriter {
 public:
  void append(std::string& out, const dos::FoundEntry& entry);

 private:
  std::optional<std::int64_t> date_;
  char date_text_[8] = {};
};

}  // namespace command

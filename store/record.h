#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One record of the message directory file pkthost.dms: 128 bytes, byte 0
// "B" or "P" (a "P" keeps it out of the menu), byte 2 the low 8 bits of its
// message number, then from, to, date and subject in fixed columns; every
// other byte a blank and the last one NUL, as the host program writes them.

namespace store {

inline constexpr std::size_t kRecordSize = 128;

struct Field {
  std::size_t offset;
  std::size_t width;
};
inline constexpr Field kFrom{14, 6};
inline constexpr Field kTo{21, 6};
inline constexpr Field kDate{28, 6};
inline constexpr Field kSubject{35, 29};

// What a new record says, in code page 437.
struct Summary {
  bool is_private = false;
  std::string from;
  std::string to;
  std::string date;  // DDMMYY
  std::string subject;
};

// From, to and date are upper-cased; every field is cut to its width and
// padded with blanks, its control bytes made blanks.
std::string make_record(const Summary& summary, unsigned long number);
// A "P" record that stands for no message and only carries the numbering on
// across a gap the number byte cannot span.
std::string bridge_record(unsigned long number);

unsigned char number_byte(std::string_view record);
void set_number_byte(std::string& record, unsigned long number);
bool is_private(std::string_view record);
// A "P" record with nothing in its fields, as a bridge is.
bool is_blank_private(std::string_view record);
// A field's bytes as they stand.
std::string_view field(std::string_view record, Field where);

}  // namespace store

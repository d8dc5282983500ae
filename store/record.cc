/*
 * Builds and reads directory records as strings of kRecordSize bytes, with the columns given by
 * the Field constants. make_record and bridge_record both start from blank_record, so put only
 * writes over blanks and has no padding to do. The reading functions index without looking at the
 * length and need a whole record.
 */
#include "store/record.h"

namespace store {

namespace {

void put(std::string& record, Field where, std::string_view text, bool upper) {
  // Stops at the shorter of the two: "ALL" in a field of 6 leaves three blanks standing, and a
  // longer text is cut.
  for (std::size_t i = 0; i < where.width && i < text.size(); ++i) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    record[where.offset + i] = c;
  }
}

std::string blank_record(char kind, unsigned long number) {
  std::string record(kRecordSize, ' ');
  record[0] = kind;
  set_number_byte(record, number);
  record[kRecordSize - 1] = '\0';
  return record;
}

}  // namespace

std::string make_record(const Summary& summary, unsigned long number) {
  std::string record = blank_record(summary.is_private ? 'P' : 'B', number);
  put(record, kFrom, summary.from, true);
  put(record, kTo, summary.to, true);
  put(record, kDate, summary.date, true);
  put(record, kSubject, summary.subject, false);
  return record;
}

std::string bridge_record(unsigned long number) { return blank_record('P', number); }

unsigned char number_byte(std::string_view record) { return static_cast<unsigned char>(record[2]); }

void set_number_byte(std::string& record, unsigned long number) {
  // Just the remainder by 256 is kept: 1284 is stored as 4 and 256 as 0, so the full number cannot
  // be told from one record.
  record[2] = static_cast<char>(number & 0xFF);
}

bool is_private(std::string_view record) { return record[0] == 'P'; }

bool is_blank_private(std::string_view record) {
  if (!is_private(record)) return false;
  // Looks at one stretch from byte 14 up to 35 + 29 = 64, which takes in the date and the blank
  // columns between the fields.
  const std::size_t from = kFrom.offset;
  const std::size_t to = kSubject.offset + kSubject.width;
  return record.substr(from, to - from).find_first_not_of(' ') == std::string_view::npos;
}

// The result points into the record, which must outlive it and stay unchanged while it is used.
std::string_view field(std::string_view record, Field where) {
  return record.substr(where.offset, where.width);
}

}  // namespace store

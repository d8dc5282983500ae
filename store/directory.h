#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// pkthost.dms as the list builder numbers it, and as mbxstore lays it out.
//
// The list builder gives record 1 the number of the first message file in
// name order and every later record the step of its number byte over the
// one before (0 to 255, a fall counting as a wrap past 256). It never lists
// the last two records and reads only the first 255. So the records stand in
// ascending message number, record 1 for the lowest message file, with
// neighbours at most 255 apart: a wider gap is bridged by blank "P" records
// that only carry the count on. Two records end the file, the trailer, that
// keeps every message listable: on a box the host program made they are
// whatever it left there, kept as they are; mbxstore makes two blank "P"
// records, numbered on from the last entry.

namespace store {

// The most records before the trailer: the list builder reads 255 in all.
inline constexpr std::size_t kMostRecords = 253;

// A record as the list builder numbers it.
struct NumberedRecord {
  unsigned long number;
  std::string bytes;
};

// Every whole record of the file numbered from `base`; bytes after the last
// whole record are left out.
std::vector<NumberedRecord> numbered_records(std::string_view file, unsigned long base);

// A record that stands for a message (or stood for one, if its file is gone).
struct Entry {
  unsigned long number;
  std::string record;
};

struct Directory {
  std::vector<Entry> entries;        // ascending by number
  std::vector<std::string> trailer;  // none, or the file's last two records
};

// The file's records before the trailer, bridges left out: a bridge is a
// blank "P" record whose number has no message file.
Directory read_directory(std::string_view file, unsigned long base,
                         const std::function<bool(unsigned long)>& has_file);

// The file: the entries with bridges where neighbours are more than 255
// apart, each number byte set from its entry's number, then the trailer (two
// blank "P" records when there was none or it was such). No entries give an empty file: a
// file of only two records would stop the list builder.
std::string directory_file(const Directory& directory);

// Entries and bridges: what comes before the trailer.
std::size_t record_count(const Directory& directory);

// Takes the oldest entries out until the rest fits in kMostRecords; returns
// them, oldest first.
std::vector<Entry> expire_oldest(Directory& directory);

// The highest number of an entry; 0 for none.
unsigned long highest_number(const Directory& directory);

}  // namespace store

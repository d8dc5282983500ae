/*
 * Turns the bytes of the directory file into numbered entries and back. A record holds only the
 * low byte of its number, so numbered_records counts on from a base by the differences between
 * neighbouring bytes. read_directory then sets the trailer apart and drops the bridges, and
 * directory_file puts both back. record_count and expire_oldest reckon bridges with the same
 * function as the writer, so their count matches what is written. Entries must stay in rising
 * order.
 */
#include "store/directory.h"

#include <algorithm>

#include "store/record.h"

namespace store {

namespace {

constexpr unsigned long kLongestStep = 255;

// How many bridges a gap between two neighbouring numbers takes.
std::size_t bridges_between(unsigned long low, unsigned long high) {
  // One byte can show a step of at most 255. From 100 to 700 takes 599 / 255 = 2 bridges, at 355
  // and 610; a gap of exactly 510 needs only one.
  return high - low <= kLongestStep ? 0 : (high - low - 1) / kLongestStep;
}

}  // namespace

std::vector<NumberedRecord> numbered_records(std::string_view file, unsigned long base) {
  std::vector<NumberedRecord> records;
  unsigned long number = base;
  for (std::size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    const std::string_view bytes = file.substr(at, kRecordSize);
    if (!records.empty()) {
      const unsigned before = number_byte(records.back().bytes);
      const unsigned now = number_byte(bytes);
      // The byte starts again after 255: from 1274 (byte 250) to a record with byte 4 is 4 + 256 -
      // 250 = 10, giving 1284.
      number += now >= before ? now - before : now + 256 - before;
    }
    records.push_back({number, std::string(bytes)});
  }
  return records;
}

Directory read_directory(std::string_view file, unsigned long base,
                         const std::function<bool(unsigned long)>& has_file) {
  std::vector<NumberedRecord> records = numbered_records(file, base);
  Directory directory;
  if (records.size() >= 2) {
    for (std::size_t i = records.size() - 2; i < records.size(); ++i) {
      directory.trailer.push_back(std::move(records[i].bytes));
    }
    records.resize(records.size() - 2);
  }
  for (NumberedRecord& record : records) {
    // Bridges can go only now that they have done their part in the counting. A blank record whose
    // number has a file is a message and stays.
    if (is_blank_private(record.bytes) && !has_file(record.number)) continue;
    directory.entries.push_back({record.number, std::move(record.bytes)});
  }
  return directory;
}

std::string directory_file(const Directory& directory) {
  if (directory.entries.empty()) return {};
  std::string file;
  file.reserve((record_count(directory) + 2) * kRecordSize);
  const Entry* before = nullptr;
  for (const Entry& entry : directory.entries) {
    if (before != nullptr) {
      const std::size_t bridges = bridges_between(before->number, entry.number);
      for (std::size_t i = 1; i <= bridges; ++i) {
        file += bridge_record(before->number + i * kLongestStep);
      }
    }
    std::string record = entry.record;
    // Set from the entry, so a caller that renumbers need change only the entry's number.
    set_number_byte(record, entry.number);
    file += record;
    before = &entry;
  }
  // A trailer of two records that are not both blank is written back byte for byte.
  const bool own_trailer =
      directory.trailer.size() != 2 ||
      std::all_of(directory.trailer.begin(), directory.trailer.end(),
                  [](const std::string& record) { return is_blank_private(record); });
  if (!own_trailer) {
    for (const std::string& record : directory.trailer) file += record;
  } else {
    // Numbered on from the last entry, so that a listing of the records
    // counts on through them too.
    file += bridge_record(before->number + 1);
    file += bridge_record(before->number + 2);
  }
  return file;
}

std::size_t record_count(const Directory& directory) {
  std::size_t count = directory.entries.size();
  for (std::size_t i = 1; i < directory.entries.size(); ++i) {
    count += bridges_between(directory.entries[i - 1].number, directory.entries[i].number);
  }
  return count;
}

std::vector<Entry> expire_oldest(Directory& directory) {
  std::size_t count = record_count(directory);
  std::size_t gone = 0;
  std::vector<Entry>& entries = directory.entries;
  while (count > kMostRecords) {
    count -= 1;
    // The bridges up to the next entry go too: taking out 1 before 600 frees 1 + 2 = 3 records.
    if (gone + 1 < entries.size()) {
      count -= bridges_between(entries[gone].number, entries[gone + 1].number);
    }
    ++gone;
  }
  std::vector<Entry> expired(std::make_move_iterator(entries.begin()),
                             std::make_move_iterator(entries.begin() + gone));
  entries.erase(entries.begin(), entries.begin() + gone);
  return expired;
}

unsigned long highest_number(const Directory& directory) {
  return directory.entries.empty() ? 0 : directory.entries.back().number;
}

}  // namespace store

/*
 * Checks the numbering of pkthost.dms from both sides: files put together from records are
 * numbered and read, and directories are written out, read back and expired. The helpers build
 * directories whose records carry their own number, so a test can compare a place in the file with
 * the message that should stand there. The bridge test takes a directory the whole way round:
 * counted, written, numbered from its first entry, and read back without its bridges. No test
 * touches the disk; a lambda answers whether a message has its file.
 */
#include "store/directory.h"

#include <gtest/gtest.h>

#include "store/record.h"

namespace store {
namespace {

// The subject holds the number in full, so records whose number bytes are equal, such as 1 and
// 257, still differ when compared.
std::string record(unsigned long number, bool is_private = false) {
  return make_record({is_private, "PA3ABC", "ALL", "211226", "Bericht " + std::to_string(number)},
                     number);
}

Directory with_numbers(const std::vector<unsigned long>& numbers) {
  Directory directory;
  for (const unsigned long n : numbers) directory.entries.push_back({n, record(n)});
  return directory;
}

std::vector<unsigned long> numbers_of(const std::vector<NumberedRecord>& records) {
  std::vector<unsigned long> numbers;
  for (const NumberedRecord& r : records) numbers.push_back(r.number);
  return numbers;
}

TEST(Directory, NumbersRecordsByTheStepsOfTheirNumberBytes) {
  // Number bytes 176, 177, 179, 2, 2, 40 from the base 1200.
  std::string file;
  for (const unsigned long n : {1200ul, 1201ul, 1203ul, 1282ul, 1282ul, 1320ul}) file += record(n);
  file += "tail";  // bytes after the last whole record do not count
  EXPECT_EQ(numbers_of(numbered_records(file, 1200)),
            (std::vector<unsigned long>{1200, 1201, 1203, 1282, 1282, 1320}));
  // Only the steps count, so another base moves every number by the same amount. From 179 to 2 the
  // byte falls, a step of 2 + 256 - 179 = 79, and 3 + 79 = 82; the second byte 2 is a step of 0
  // and stays at 82.
  EXPECT_EQ(numbers_of(numbered_records(file, 0)),
            (std::vector<unsigned long>{0, 1, 3, 82, 82, 120}));
}

// A gap needs its width / 255 steps, rounded up, and one bridge fewer than steps. From 1 to 1000
// is 999, so 4 steps and 3 bridges; from 1001 to 5000 is 3999, so 16 steps and 15 bridges.
TEST(Directory, BridgesEveryGapTheNumberByteCannotSpan) {
  const struct {
    std::vector<unsigned long> numbers;
    std::size_t bridges;
  } cases[] = {
      {{1}, 0},      {{1, 256}, 0},  // a step of 255
      {{1, 257}, 1},                 // 256 would read as 0
      {{1, 511}, 1},                 // 255 + 255
      {{1, 512}, 2}, {{1, 1000, 1001, 5000}, 3 + 15},
  };
  for (const auto& c : cases) {
    const Directory directory = with_numbers(c.numbers);
    EXPECT_EQ(record_count(directory), c.numbers.size() + c.bridges);
    const std::string file = directory_file(directory);
    const std::vector<NumberedRecord> records = numbered_records(file, c.numbers.front());
    ASSERT_EQ(records.size(), c.numbers.size() + c.bridges + 2);
    // The messages stand where the list builder numbers them, the bridges
    // and the trailer are blank "P" records.
    std::size_t next = 0;
    for (std::size_t i = 0; i + 2 < records.size(); ++i) {
      if (is_blank_private(records[i].bytes)) continue;
      ASSERT_LT(next, c.numbers.size());
      EXPECT_EQ(records[i].number, c.numbers[next]);
      EXPECT_EQ(records[i].bytes, record(c.numbers[next]));
      ++next;
    }
    // The loop checks only the messages it meets; this catches one missing at the end.
    EXPECT_EQ(next, c.numbers.size());
    EXPECT_TRUE(is_blank_private(records[records.size() - 1].bytes));
    EXPECT_TRUE(is_blank_private(records[records.size() - 2].bytes));

    // Read back, the bridges are gone again.
    const Directory again =
        read_directory(file, c.numbers.front(), [](unsigned long) { return false; });
    // No number has a file here, yet the messages stay: only blank "P" records are dropped for
    // want of one.
    ASSERT_EQ(again.entries.size(), c.numbers.size());
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      EXPECT_EQ(again.entries[i].number, c.numbers[i]);
    }
    EXPECT_EQ(again.trailer.size(), 2u);
  }
}

TEST(Directory, KeepsATrailerItFoundAndABlankPrivateRecordWithAFile) {
  std::string file = record(10) + bridge_record(11) + record(12);
  const std::string trailer = record(13) + record(14);
  file += trailer;
  const Directory directory = read_directory(file, 10, [](unsigned long n) { return n == 11; });
  ASSERT_EQ(directory.entries.size(), 3u);  // 11 has its file: a message, not a bridge
  EXPECT_EQ(directory.entries[1].number, 11u);
  ASSERT_EQ(directory.trailer.size(), 2u);
  // Neighbours are 1 apart, so nothing is bridged, and the trailer, not being blank, comes back
  // byte for byte.
  EXPECT_EQ(directory_file(directory), file);
}

TEST(Directory, NoEntriesMakeAnEmptyFile) {
  EXPECT_EQ(directory_file(Directory{}), "");
  Directory only_trailer;
  only_trailer.trailer = {record(1), record(2)};
  EXPECT_EQ(directory_file(only_trailer), "");
}

TEST(Directory, ExpiresTheOldestUntilTheRestFits) {
  std::vector<unsigned long> numbers;
  for (unsigned long n = 1; n <= 260; ++n) numbers.push_back(n);
  Directory directory = with_numbers(numbers);
  const std::vector<Entry> expired = expire_oldest(directory);
  // Numbers in a row need no bridges: 260 - 253 = 7 go, and 8 to 260 stay.
  ASSERT_EQ(expired.size(), 7u);
  EXPECT_EQ(expired.front().number, 1u);
  EXPECT_EQ(directory.entries.front().number, 8u);
  EXPECT_EQ(record_count(directory), kMostRecords);

  // A bridge counts too, and goes when the message before it goes.
  numbers = {1, 1000};
  for (unsigned long n = 2000; n < 2000 + 250; ++n) numbers.push_back(n);
  directory = with_numbers(numbers);
  EXPECT_EQ(record_count(directory), 252u + 3 + 3);
  const std::vector<Entry> gone = expire_oldest(directory);
  // Taking out 1 frees its record and 3 bridges, which leaves 254, still one too many; taking out
  // 1000 frees 4 more and leaves 250.
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(record_count(directory), 250u);
}

}  // namespace
}  // namespace store

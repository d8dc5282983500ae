/*
 * Checks how the message directory is cut, numbered, cleaned and read, first on record texts built
 * in memory, then through the file on a fake DOS box. Number bytes go in through with_number_bytes
 * and the rebuilt numbers come out through listed_numbers, so a case is a row of bytes beside a
 * row of numbers. The last two records of an input are never listed, so n records give n - 2
 * numbers.
 */
#include "list/host_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"
#include "list/test_box.h"

namespace list {
namespace {

using testing::record;
using testing::records;

std::string with_number_bytes(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (const unsigned char b : bytes) text += record(b);
  return text;
}

// Stops at last_listed, which is -2 for an empty directory; the result is then empty and no
// position is read.
std::vector<float> listed_numbers(const HostDirectory& directory) {
  std::vector<float> numbers;
  for (float c = 1; c <= directory.last_listed; c += 1) numbers.push_back(directory.number(c));
  return numbers;
}

// Gives 0 when the build succeeds, so a case can expect either outcome.
int build_error(const std::string& text) {
  try {
    build_host_directory(text, 0, 10);
  } catch (const common::RunError& e) {
    return e.number;
  }
  return 0;
}

// The step from 179 to 2 is a wrap: 2 is the smaller byte, so 256 is added and 258 - 179 = 79
// takes 1203 to 1282. Positions 5 and 6 lie past last_listed and keep the 0 the table starts with.
TEST(HostDirectory, NumbersTheWorkedExampleFromTheBase) {
  const HostDirectory d =
      build_host_directory(with_number_bytes({176, 177, 179, 2, 2, 40}), 1200, 20);
  EXPECT_EQ(d.record_count, 6);
  EXPECT_EQ(d.last_listed, 4);
  EXPECT_EQ(listed_numbers(d), (std::vector<float>{1200, 1201, 1203, 1282}));
  EXPECT_EQ(d.number(5), 0);
  EXPECT_EQ(d.number(6), 0);
}

TEST(HostDirectory, StepsBetweenNumberBytes) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::vector<float> numbers;
  };
  const std::vector<Case> cases = {
      {{10, 10, 0, 0}, {500, 500}},         // equal bytes: the same number again
      {{250, 3, 0, 0}, {500, 509}},         // the low 8 bits wrapped
      {{0, 255, 0, 0}, {500, 755}},         // the largest step
      {{7, 1, 2}, {500}},                   // three records: only position 1
      {{5, 9, 12, 0, 0}, {500, 504, 507}},  // a tab as number byte counts as 9
  };
  for (const Case& c : cases) {
    const HostDirectory d = build_host_directory(with_number_bytes(c.bytes), 500, 10);
    EXPECT_EQ(listed_numbers(d), c.numbers) << c.bytes.size() << " records";
  }
}

TEST(HostDirectory, RecordCountFromWholeRecords) {
  struct Case {
    std::size_t bytes;
    float count;
  };
  for (const Case c : {Case{0, 0}, Case{127, 0}, Case{3 * 128, 3}, Case{3 * 128 + 50, 3},
                       Case{255 * 128, 255}, Case{300 * 128, 255}, Case{255 * 128 + 127, 255}}) {
    // Builds one record more than the whole ones and cuts to the exact byte count, so that a size
    // such as 3 * 128 + 50 ends in a partial record.
    std::string text = records(static_cast<int>(c.bytes / 128 + 1)).substr(0, c.bytes);
    const HostDirectory d = build_host_directory(text, 0, 1000);
    EXPECT_EQ(d.record_count, c.count) << c.bytes << " bytes";
    EXPECT_EQ(d.last_listed, c.count - 2) << c.bytes << " bytes";
  }
}

TEST(HostDirectory, NoRecordsGiveNoTexts) {
  const HostDirectory d = build_host_directory("", 1200, 10);
  EXPECT_EQ(d.menu_limit, 0);
  for (std::size_t p = 0; p < kTablePositions; ++p) EXPECT_EQ(d.text(static_cast<float>(p)), "");
}

// A real-mode program has no room for copies beside the directory text.
TEST(HostDirectory, RecordTextsLieInTheDirectoryText) {
  // The last of the four records gets no text, so the positions stop at 3.
  const HostDirectory d = build_host_directory(records(4), 0, 10);
  for (float p = 1; p <= 3; p += 1) {
    EXPECT_EQ(d.text(p).data(), d.buffer.data() + static_cast<std::size_t>(p - 1) * 128);
  }
}

// A single record is never cut, and of two only the first is, so numbering meets an empty text at
// position 1 or 2 and raises. With three, last_listed is 1 and the numbering loop makes no step.
TEST(HostDirectory, OneOrTwoRecordsAre5) {
  EXPECT_EQ(build_error(records(1)), common::kIllegalFunctionCall);
  EXPECT_EQ(build_error(records(2)), common::kIllegalFunctionCall);
  EXPECT_EQ(build_error(records(2) + "partial"), common::kIllegalFunctionCall);
  EXPECT_EQ(build_error(records(3)), 0);
}

TEST(HostDirectory, CutsEightyBytesOfEveryRecordButTheLast) {
  const std::string text = records(255, 100);
  const HostDirectory d = build_host_directory(text, 0, 10);
  EXPECT_EQ(d.text(1), text.substr(0, 80));
  EXPECT_EQ(d.text(254), text.substr(253 * 128, 80));
  EXPECT_EQ(d.text(255), "");
  EXPECT_EQ(d.number(253), 252);  // bytes 0 to 252 step by one
}

// Numbering has to run before cleaning, because cleaning turns a number byte below 32 into a blank
// as well, unless it is 10 or 13.
TEST(HostDirectory, CleansControlCharactersButKeepsLineEnds) {
  std::string first = record(1, "A\tB", "C\rD", "E\nF", std::string("G\0H", 3) + "\x1a" + "\x1f");
  first[70] = '\x01';  // beyond the fields, still in the record text
  const HostDirectory d = build_host_directory(first + record(2) + record(3), 0, 10);
  // The number byte 1 is a control character too.
  const std::string expected = record(' ', "A B", "C\rD", "E\nF", "G H  ").substr(0, 80);
  EXPECT_EQ(d.text(1), expected);
  // Records past the last listed position are not cleaned.
  EXPECT_EQ(d.text(2)[2], '\x02');
}

TEST(HostDirectory, LowersTheMenuLimitToTheRecordCount) {
  struct Case {
    int records;
    float limit;
    float lowered;
  };
  // Only a limit above the record count changes; a negative or fractional one passes as it is.
  for (const Case c : {Case{100, 20, 20}, Case{10, 20, 10}, Case{10, -3, -3}, Case{10, 2.5, 2.5},
                       Case{0, 20, 0}}) {
    const HostDirectory d = build_host_directory(records(c.records), 0, c.limit);
    EXPECT_EQ(d.menu_limit, c.lowered) << c.records << " records, limit " << c.limit;
  }
}

TEST(HostDirectory, ReadsTheFileOfTheCurrentDirectory) {
  testing::Box box;
  box.write("/c/BOX/pkthost.dms", with_number_bytes({176, 177, 179, 2, 2, 40}));
  HostDirectory d;
  EXPECT_EQ(testing::error_of(box.machine,
                              [&](dos::Dos& dos) { d = read_host_directory(dos, 1200, 20); }),
            0);
  EXPECT_EQ(listed_numbers(d), (std::vector<float>{1200, 1201, 1203, 1282}));
  EXPECT_EQ(d.menu_limit, 6);
  EXPECT_EQ(box.machine.fs.open_files(), 0);
}

TEST(HostDirectory, CreatesAMissingFileEmpty) {
  testing::Box box;
  box.machine.fs.remove("/c/BOX/pkthost.dms");
  HostDirectory d;
  EXPECT_EQ(
      testing::error_of(box.machine, [&](dos::Dos& dos) { d = read_host_directory(dos, 0, 20); }),
      0);
  EXPECT_EQ(d.record_count, 0);
  EXPECT_EQ(box.machine.fs.content("/c/BOX/pkthost.dms"), "");
}

TEST(HostDirectory, ReadsNoMoreThan255Records) {
  testing::Box box;
  box.write("/c/BOX/pkthost.dms", records(400));
  HostDirectory d;
  testing::error_of(box.machine, [&](dos::Dos& dos) { d = read_host_directory(dos, 0, 1000); });
  EXPECT_EQ(d.record_count, 255);
  EXPECT_EQ(d.last_listed, 253);
}

// A failing read skips the explicit close in read_host_directory, so the count of open files shows
// that the file is closed on that way out too.
TEST(HostDirectory, AFailedReadIsItsErrorNumber) {
  testing::Box box;
  box.machine.fs.fail_reads(dos::kReadFault);
  const int number =
      testing::error_of(box.machine, [&](dos::Dos& dos) { read_host_directory(dos, 0, 10); });
  EXPECT_EQ(number, common::error_number_for_code(dos::kReadFault));
  EXPECT_NE(number, 0);
  EXPECT_EQ(box.machine.fs.open_files(), 0);
}

}  // namespace
}  // namespace list

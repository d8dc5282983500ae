/*
 * Checks the layout functions directly, without a machine or interpreter: dates and times, digit
 * grouping, the columns of an entry line and the name order. Expected values are literal text, so
 * a shift of one column fails.
 */
#include "command/listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace command {
namespace {

struct TimeCase {
  std::int64_t mtime;
  const char* date;
  const char* time;
};

TEST(ListingTest, DateAndTimeByCalendarArithmetic) {
  const TimeCase cases[] = {
      {0, "01-01-70", "12:00a"},            // hour 0 is 12 in the morning
      {951'826'020, "02-29-00", "12:07p"},  // noon of a leap day in 2000
      {915'517'320, "01-05-99", " 6:22a"},
      {1'797'807'300, "12-20-26", "10:55p"},
      {-60, "12-31-69", "11:59p"},  // before 1970 still falls on the right day
      {std::numeric_limits<std::int64_t>::min(), "01-27-43", " 8:29a"},  // the earliest time
  };
  for (const TimeCase& c : cases) {
    // For the earliest time the remainder by day is -55,808 seconds; adding 86,400 gives 30,592,
    // which is 8:29 in the morning.
    EXPECT_EQ(listing_date(c.mtime), c.date) << c.mtime;
    EXPECT_EQ(listing_time(c.mtime), c.time) << c.mtime;
  }
}

// Zero must still give a digit, and 999 and 1000 lie on either side of the first comma.
TEST(ListingTest, ThousandsSeparators) {
  EXPECT_EQ(with_separators(0), "0");
  EXPECT_EQ(with_separators(999), "999");
  EXPECT_EQ(with_separators(1000), "1,000");
  EXPECT_EQ(with_separators(123'456'789), "123,456,789");
}

TEST(ListingTest, EntryColumns) {
  //                  1       9  12            26 28      35  38   43
  EXPECT_EQ(entry_line({"00001200", "MES", false, 1234, 1'797'807'300}),
            "00001200 MES         1,234 12-20-26  10:55p");
  // The size of 4096 must not appear: a folder shows <DIR> in a field of the same width, which
  // keeps the dates aligned.
  EXPECT_EQ(entry_line({"OLD", "", true, 4096, 915'517'320}),
            "OLD          <DIR>         01-05-99   6:22a");
}

// Name order is byte order of the name, then of the extension, and entries
// of one name keep their order.
TEST(ListingTest, NameOrderIsStableByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> in;
    std::vector<std::pair<std::string, std::string>> out;
  };
  // "\x80" must sort last, which holds only if bytes compare as unsigned. In the second case the
  // name of seven comes first although its extension is the highest.
  const Case cases[] = {
      {"name, then extension",
       {{"B", "A"}, {"AB", ""}, {"A", "Z"}, {"A", "B"}, {"\x80", ""}, {"A", ""}},
       {{"A", ""}, {"A", "B"}, {"A", "Z"}, {"AB", ""}, {"B", "A"}, {"\x80", ""}}},
      {"a name of eight before a longer extension",
       {{"ABCDEFGH", "X"}, {"ABCDEFG", "ZZZ"}, {"ABCDEFGH", ""}},
       {{"ABCDEFG", "ZZZ"}, {"ABCDEFGH", ""}, {"ABCDEFGH", "X"}}},
  };
  for (const Case& c : cases) {
    std::vector<dos::FoundEntry> entries;
    for (const auto& [name, ext] : c.in) entries.push_back({name, ext});
    sort_by_name(entries);
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const dos::FoundEntry& e : entries) sorted.emplace_back(e.name, e.ext);
    EXPECT_EQ(sorted, c.out) << c.name;
  }

  // Equal names keep their order: the sizes tell them apart.
  std::vector<dos::FoundEntry> same;
  // Even sizes are named B and odd ones A, so each name starts with rising sizes and the sort must
  // move entries past each other.
  for (std::uint64_t size = 0; size < 40; ++size) {
    same.push_back({size % 2 == 0 ? "B" : "A", "MES", false, size});
  }
  sort_by_name(same);
  for (std::size_t i = 1; i < same.size(); ++i) {
    // Skips the one border between the names, where the size drops from 39 to 0.
    if (same[i - 1].name == same[i].name) {
      EXPECT_LT(same[i - 1].size, same[i].size);
    }
  }
  // Without these two checks, a sort that did nothing would pass the loop above.
  EXPECT_EQ(same.front().name, "A");
  EXPECT_EQ(same.back().name, "B");
}

}  // namespace
}  // namespace command

#include "command/listing_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace command {
namespace {

constexpr std::int64_t kEvening = 1'797'807'300;  // 2026-12-20 22:55
constexpr std::int64_t kMorning = 915'517'320;    // 1999-01-05 06:22

// One writer for a run of entries writes each line as a writer of its own
// would: the date it keeps from the entry before never leaks into the next.
TEST(EntryWriter, KeepsNoDateAcrossDays) {
  struct Case {
    dos::FoundEntry entry;
    const char* line;
  };
  const Case cases[] = {
      {{"A", "MES", false, 1, kEvening}, "A        MES             1 12-20-26  10:55p"},
      // The same day, earlier.
      {{"B", "MES", false, 2, kEvening - 3600}, "B        MES             2 12-20-26   9:55p"},
      {{"C", "MES", false, 3, kMorning}, "C        MES             3 01-05-99   6:22a"},
      // The next day.
      {{"OLD", "", true, 0, kMorning + 86'400}, "OLD          <DIR>         01-06-99   6:22a"},
      {{"ABCDEFGH", "NAM", false, 4, kMorning + 86'400},
       "ABCDEFGH NAM             4 01-06-99   6:22a"},
      // The day before 1970.
      {{"D", "", false, 5, -60}, "D                        5 12-31-69  11:59p"},
      {{"E", "", false, 6, kEvening}, "E                        6 12-20-26  10:55p"},
  };
  EntryWriter writer;
  for (const Case& c : cases) {
    std::string line;
    writer.append(line, c.entry);
    EXPECT_EQ(line, c.line);
  }
}

TEST(EntryWriter, TheLargestSizePushesTheRestOn) {
  std::string line = "kept|";
  EntryWriter().append(line, {"BIG", "", false, std::numeric_limits<std::uint64_t>::max(), 0});
  EXPECT_EQ(line, "kept|BIG         18,446,744,073,709,551,615 01-01-70  12:00a");
}

}  // namespace
}  // namespace command

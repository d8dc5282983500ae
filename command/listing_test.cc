#include "command/listing.h"

#include <gtest/gtest.h>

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
      {915'517'320, "01-05-99", " 6:22a"}, {1'797'807'300, "12-20-26", "10:55p"},
      {-60, "12-31-69", "11:59p"},  // before 1970 still falls on the right day
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(listing_date(c.mtime), c.date) << c.mtime;
    EXPECT_EQ(listing_time(c.mtime), c.time) << c.mtime;
  }
}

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
  EXPECT_EQ(entry_line({"OLD", "", true, 4096, 915'517'320}),
            "OLD          <DIR>         01-05-99   6:22a");
}

}  // namespace
}  // namespace command

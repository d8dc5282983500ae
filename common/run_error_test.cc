/*
 * Pins the mapping from DOS codes to error numbers, and that a raised number arrives in a
 * RunError.
 */
#include "common/run_error.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(ErrorNumberForCode, Table) {
  // Codes 34, 80 and 88 lie past both the table and the 32 to 33 range, so they get 75.
  const struct {
    int code;
    int number;
  } cases[] = {
      {0, 51},  {1, 75},  {2, 53},  {3, 76},  {4, 67},  {5, 75},  {7, 241}, {8, 7},
      {9, 241}, {14, 68}, {17, 74}, {18, 53}, {19, 70}, {21, 71}, {23, 72}, {24, 51},
      {28, 27}, {31, 57}, {32, 70}, {33, 70}, {34, 75}, {80, 75}, {88, 75}, {-1, 51},
  };
  for (const auto& c : cases) EXPECT_EQ(error_number_for_code(c.code), c.number) << c.code;
}

TEST(Raise, ThrowsTheNumber) {
  try {
    raise(62);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 62);
  }
}

}  // namespace
}  // namespace common

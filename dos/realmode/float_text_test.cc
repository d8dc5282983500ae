/*
 * Runs the float and decimal conversions through check_float and check_text, where an empty string
 * means agreement and other text is the fault to report. Three sets of input are used: an evenly
 * spaced sample of bit patterns, a list of edge values, and decimal texts, first fixed and then
 * generated from a seed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dos/realmode/float_check.h"

namespace realmode {
namespace {

// A sample of the floats of every size: the whole sweep is float_check's.
TEST(RealModeFloats, ConvertAndRoundAsTheLibraryDoes) {
  int faults = 0;
  // The step is odd, so the low bits vary from sample to sample, as they would not with 65,536. It
  // gives 32,776 patterns without the sign bit, and five faults end the loop early.
  for (std::uint64_t bits = 0; bits < 0x80000000u && faults < 5; bits += 65'521) {
    const std::string fault = check_float(static_cast<std::uint32_t>(bits));
    EXPECT_EQ(fault, "");
    if (!fault.empty()) ++faults;
  }
}

TEST(RealModeFloats, EdgesAndNegativesAsTheLibrary) {
  const std::uint32_t cases[] = {
      0x00000001,  // the least float
      0x007FFFFF,  // the greatest below 2^-126
      0x00800000,  // 2^-126
      0x7F7FFFFF,  // the greatest float
      0x3F000000,  // 0.5
      0x3FC00000,  // 1.5
      0x40200000,  // 2.5
      0x4B7FFFFF,  // the greatest float with a fraction
      0x4B800000,  // 2^24
      0xBF000000,  // -0.5
      0xC0200000,  // -2.5
      0x80000000,  // -0
      0x7F800000,  // infinity
      0x7FC00000,  // NaN
  };
  for (const std::uint32_t bits : cases) EXPECT_EQ(check_float(bits), "") << bits;
}

TEST(RealModeFloats, ReadTextsAsTheLibraryDoes) {
  // Several cases sit on either side of a rounding limit: 7006492 x 10^-52 is just under half the
  // least float and 7006493 just over. 16777217 and 16777219 are exact ties, going to 16777216 and
  // 16777220.
  const struct {
    const char* digits;
    std::int64_t power;
  } cases[] = {
      {"1", 0},          {"7", -46},
      {"14", -46},       {"7006492", -52},
      {"7006493", -52},  {"34028235", 31},
      {"340282357", 30}, {"340282356779733661637539395458142568448", 0},
      {"1", 39},         {"1", -47},
      {"16777217", 0},   {"16777219", 0},
      {"3", -400},       {"9", 400},
      {"11754942", -45}, {"5", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(check_text(c.digits, c.power), "") << c.digits;
  std::string digits;
  std::int64_t power = 0;
  for (std::uint64_t seed = 0; seed < 20'000; ++seed) {
    random_text(seed, digits, power);
    ASSERT_EQ(check_text(digits, power), "");
  }
}

}  // namespace
}  // namespace realmode

/*
 * Checks number_text against a table of exact texts: both signs, zero, the switch to exponent form
 * at either end, rounding and infinities.
 */
#include "common/number_to_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace common {
namespace {

TEST(NumberText, Table) {
  // 1234567.5 lies halfway and goes to the even digit, 1234568. Floats have no halves above 2^23,
  // so 9999999.5f already arrives as 1e7.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {7, " 7"},
      {1282, " 1282"},
      {-3, "-3"},
      {0, " 0"},
      {-0.0f, " 0"},
      {2.5f, " 2.5"},
      {-0.25f, "-.25"},
      {0.01f, " .01"},
      {0.001f, " 1E-03"},
      {9999999, " 9999999"},
      {-9999999, "-9999999"},
      {1e7f, " 1E+07"},
      {1e8f, " 1E+08"},
      {123456789.0f, " 1.234568E+08"},
      {1234567.5f, " 1234568"},
      {9999999.5f, " 1E+07"},
      {1.5e-10f, " 1.5E-10"},
      {3.4e38f, " 3.4E+38"},
      {0.1f, " .1"},
      {std::numeric_limits<float>::infinity(), " INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace common

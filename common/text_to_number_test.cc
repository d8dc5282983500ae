/*
 * Checks numeric_value() against tables of texts and the exact floats they must give, so a result
 * one rounding step off fails. One table runs under both dialects, and two more hold texts the
 * dialects may read differently, such as "1 2". The last test builds very long texts to strain the
 * digit and exponent counts.
 */
#include "common/text_to_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace common {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
  // A std::string rather than a literal, so that a row can be built, as the thousand F digits are.
  std::string text;
  float value;
};

void check(const std::vector<Case>& cases, Dialect dialect) {
  for (const Case& c : cases) EXPECT_EQ(numeric_value(c.text, dialect), c.value) << c.text;
}

// Read alike by both programs.
const std::vector<Case> kShared = {
    {"20", 20},
    {" 20", 20},
    {"\t\n 5", 5},
    {"\r5", 0},
    {"20 x", 20},
    {"abc", 0},
    {"", 0},
    {"-3", -3},
    {"+7", 7},
    {"1.5", 1.5f},
    {".5", 0.5f},
    {"1.2.3", 1.2f},
    {".", 0},
    {"-", 0},
    {".E5", 0},
    {"2.5E2", 250},
    {"1d3", 1000},
    {"1D-1", 0.1f},
    {"1e-2", 0.01f},
    {"1E", 1},
    {"1E+", 1},
    {"0012", 12},
    {"1e39", kInf},
    {"-1e39", -kInf},
    {"1e-60", 0},
    {"1e99999999999999999999", kInf},
    {"1e-99999999999999999999", 0},
    {"&H10", 16},
    {"&h1f", 31},
    {"&O17", 15},
    {"&H", 0},
    {"&HG", 0},
    {"&", 0},
    {"-&H10", 0},
    {"&HFFFFFFFF", 4294967295.0f},
    {"&H" + std::string(1000, 'F'), kInf},
};

TEST(NumericValue, Shared) {
  check(kShared, Dialect::list_builder);
  check(kShared, Dialect::message_reader);
}

// A blank ends the number here, so "- 4" has no digit after its sign and gives 0.
TEST(NumericValue, ListBuilder) {
  check(
      {
          {"&Q17", 15},
          {"&b101", 5},
          {"&B102", 2},
          {"&17", 0},
          {"1 2", 1},
          {"- 4", 0},
      },
      Dialect::list_builder);
}

// Blanks inside a number are passed, and "&18" stops at the 8, which is no octal digit.
TEST(NumericValue, MessageReader) {
  check(
      {
          {"00000345", 345},
          {"0000012A", 12},
          {"000000AB", 0},
          {"000001E3", 1000},
          {"00000000", 0},
          {"&17", 15},
          {"&18", 1},
          {"&B101", 0},
          {"&Q17", 0},
          {"1 2", 12},
          {"1\r\n2\t3", 123},
          {"1 e 3", 1000},
          {"-  4", -4},
          {"1 . 5", 1.5f},
      },
      Dialect::message_reader);
}

TEST(NumericValue, HugeInputsStayExact) {
  const std::string zeros(1'000'000, '0');
  for (const Dialect v : {Dialect::list_builder, Dialect::message_reader}) {
    EXPECT_EQ(numeric_value(std::string(1'000'000, '9'), v), kInf);
    // 200 digits are kept and 999,801 zeros only raise the shift; less 1,000,000 that leaves a
    // power of -199, hence exactly 1.
    EXPECT_EQ(numeric_value("1" + zeros + "e-1000000", v), 1);
    EXPECT_EQ(numeric_value("0." + zeros + "1e1000000", v), 0.1f);
    EXPECT_EQ(numeric_value(zeros + "7", v), 7);
    // Just above the midpoint between 1 and the next float: the digit far
    // behind the kept ones still rounds up.
    const std::string midpoint = "1.000000059604644775390625";
    // An exact tie goes to the even neighbour, 1; zeros cut off must not count as a remainder.
    EXPECT_EQ(numeric_value(midpoint + std::string(300, '0'), v), 1);
    EXPECT_EQ(numeric_value(midpoint + std::string(300, '0') + "1", v), std::nextafter(1.0f, 2.0f));
  }
}

}  // namespace
}  // namespace common

/*
 * Sends command tails through the whole chain, from raw text to five eight-character message
 * numbers, and compares the results with a table. The table uses one helper that calls the stages
 * in the order they need. The other tests stop after upper-casing, splitting or trimming to look
 * at the text in between.
 */
#include "reader/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reader {
namespace {

// Trimming has to come before the numbers are built: with its closing blank, "12 " would give
// "0000012 " instead of "00000012".
MessageNumbers numbers_of(const std::string& tail) {
  RequestWords words = split_request(command_line(tail));
  trim_request_words(words);
  return build_message_numbers(words);
}

struct Row {
  std::string tail;
  MessageNumbers numbers;
};

constexpr const char* kZero = "00000000";

TEST(Request, CommandLineBecomesFiveMessageNumbers) {
  std::string long_tail;
  for (int i = 0; i < 63; ++i) long_tail += "7 ";
  // Two blanks between numbers leave a slot of zeros: "12  345" splits into "12 ", " " and "345",
  // so 345 becomes the third number.
  const std::vector<Row> rows = {
      {"12 345", {"00000012", "00000345", kZero, kZero, kZero}},
      {"345", {"00000345", kZero, kZero, kZero, kZero}},
      {"12  345", {"00000012", kZero, "00000345", kZero, kZero}},
      {"", {kZero, kZero, kZero, kZero, kZero}},
      {"     ", {kZero, kZero, kZero, kZero, kZero}},
      {"123456789", {"23456789", kZero, kZero, kZero, kZero}},
      {"1 2 3 4 5 6 7", {"00000001", "00000002", "00000003", "00000004", "00000005"}},
      {"12ab", {"000012AB", kZero, kZero, kZero, kZero}},
      {"ab cd", {"000000AB", "000000CD", kZero, kZero, kZero}},
      {" 12 345", {"00000012", "00000345", kZero, kZero, kZero}},
      {"   12 345", {"00000012", "00000345", kZero, kZero, kZero}},
      {"12 ", {"00000012", kZero, kZero, kZero, kZero}},
      {"12\t345", {"0012\t345", kZero, kZero, kZero, kZero}},
      {"12\t", {"0000012\t", kZero, kZero, kZero, kZero}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13",
       {"00000001", "00000002", "00000003", "00000004", "00000005"}},
      {"          1", {"00000001", kZero, kZero, kZero, kZero}},
      {long_tail, {"00000007", "00000007", "00000007", "00000007", "00000007"}},
      {"..\\..\\AB", {"..\\..\\AB", kZero, kZero, kZero, kZero}},
      {"\x84\xff", {"000000\x84\xff", kZero, kZero, kZero, kZero}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(numbers_of(row.tail), row.numbers) << "tail \"" << row.tail << "\"";
  }
}

TEST(Request, EveryWordKeepsItsClosingBlank) {
  const RequestWords words = split_request("12  345 ");
  const RequestWords expected = {"12 ", " ", "345 ", "", "", "", "", "", "", ""};
  EXPECT_EQ(words, expected);
}

TEST(Request, PiecesPastTheTenthStayInTheLastWord) {
  // Nine blanks lead to the tenth word; the later ones find no further word and stay inside it,
  // the double one included.
  const RequestWords words = split_request("1 2 3 4 5 6 7 8 9 10 11  12");
  EXPECT_EQ(words[8], "9 ");
  EXPECT_EQ(words[9], "10 11  12");
}

TEST(Request, CommandLineLosesOnlyLeadingBlanksAndSmallLetters) {
  // A tab is not a blank, so the skipping stops in front of it.
  EXPECT_EQ(command_line("  \t12ab, xyz \xe4 "), "\t12AB, XYZ \xe4 ");
}

TEST(Request, TrimmingTouchesOnlyTheFirstFiveWords) {
  RequestWords words = split_request("1 2 3 4 5 6 7");
  trim_request_words(words);
  EXPECT_EQ(words[4], "5");
  EXPECT_EQ(words[5], "6 ");
}

}  // namespace
}  // namespace reader

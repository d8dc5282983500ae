/*
 * Pins the case mapping of both dialects and how mid() treats positions inside, past and below the
 * text.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run_error.h"

namespace common {
namespace {

TEST(UpperCase, Dialects) {
  // 0xE1 has no capital in the mapping and { comes just after z, so both stay unchanged.
  const std::string lower = "az\x84\x94\x81\x82\xA4\x86\x87\xE1{";
  EXPECT_EQ(upper_case(lower, Dialect::list_builder), "AZ\x8E\x99\x9A\x90\xA5\x8F\x80\xE1{");
  EXPECT_EQ(upper_case(lower, Dialect::message_reader), "AZ\x84\x94\x81\x82\xA4\x86\x87\xE1{");
}

TEST(Mid, Positions) {
  EXPECT_EQ(mid("Mailbox c:\\box", 9), "c:\\box");
  EXPECT_EQ(mid("Mailbox", 9), "");
  EXPECT_EQ(mid("abcdef", 2, 3), "bcd");
  // A count past the end is cut short.
  EXPECT_EQ(mid("abc", 2, 10), "bc");
  EXPECT_EQ(directory_part("C:\\BOX\\IN"), "BOX\\IN");
  EXPECT_EQ(directory_part("C:\\"), "");
  try {
    mid("abc", 0);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace common

/*
 * Checks the base number in two layers: base_number on listing texts held in memory, where an
 * error shows as a negative number, and scan_mail on a fake DOS box whose interpreter is stood in
 * for by a prepared listing. The second layer also covers the command line, the deletion of the
 * listing and the error numbers.
 */
#include "list/mail_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"
#include "list/test_box.h"

namespace list {
namespace {

using testing::FailureCase;
using testing::listing_of;

// The base number a listing gives, or minus the error number it raises.
float base_of(const std::string& listing) {
  common::TextInput input{std::string_view(listing)};
  try {
    return base_number(input);
  } catch (const common::RunError& e) {
    return static_cast<float>(-e.number);
  }
}

TEST(BaseNumber, IsTakenFromTheFirstMessageLine) {
  struct Case {
    const char* name;
    std::string listing;
    float base;
  };
  // "MES" must stand at characters 10 to 12 of an item, counted after leading blanks are dropped:
  // " 0000001 MES" shrinks to 11 characters and no longer fits. In "0000,0007 MES" the comma makes
  // two short items, so the 9 of the next line counts. With LF alone, "header" and the next line
  // are one item, whose characters 10 to 12 are "000".
  const std::vector<Case> cases = {
      {"first of several", listing_of({"00001200.MES", "00001201.MES"}), 1200},
      {"empty mail store", listing_of({}), 0},
      {"missing mail folder", "Path not found\r\n", 0},
      {"only the last four digits", listing_of({"00123456.MES"}), 3456},
      {"short name", listing_of({"7.MES", "00001200.MES"}), 0},
      {"text after a comma is another item", "00000007 MES         1,234 01-05-95\r\n", 7},
      {"a line after the comma's item", "0000,0007 MES\r\n00000009 MES\r\n", 9},
      {"leading blanks skipped", "   00000012 MES\r\n", 12},
      {"a leading blank moves the columns", " 0000001 MES\r\n", 0},
      {"case matters", "00000012 mes\r\n00000013 MES\r\n", 13},
      {"shorter than 12 never matches", "00000012 ME\r\n", 0},
      {"exactly 12", "00000012 MES", 12},
      {"lines ending in LF alone are one item", "header\n00000012 MES\n", 0},
      {"Ctrl-Z ends the listing",
       "00000000 TXT\r\n\x1a"
       "00000012 MES\r\n",
       0},
      {"empty listing", "", -common::kInputPastEnd},
      {"only Ctrl-Z", "\x1a", -common::kInputPastEnd},
  };
  for (const Case& c : cases) EXPECT_EQ(base_of(c.listing), c.base) << c.name;
}

struct Scan {
  float base = 0;
  int error = 0;
};

Scan scan(testing::Box& box) {
  Scan result;
  // When the scan raises, the assignment is skipped and base stays 0.
  result.error =
      testing::error_of(box.machine, [&](dos::Dos& dos) { result.base = scan_mail(dos); });
  return result;
}

TEST(MailScan, ListsTheMailStoreAndDeletesTheListing) {
  testing::Box box;
  box.write("/c/BOX/LIJST.SQF", "00000099 MES\r\n");  // left from an earlier run
  box.listing = listing_of({"00001200.MES", "00001283.MES"});
  const Scan result = scan(box);
  EXPECT_EQ(result.error, 0);
  // Not 99, so the listing of the earlier run was replaced before it was read.
  EXPECT_EQ(result.base, 1200);
  EXPECT_EQ(box.machine.launcher.started,
            std::vector<std::string>{"/c/COMMAND.COM /C dir mail\\*.mes /on>lijst.sqf"});
  // DOS takes both spellings for the same file, so neither may be left.
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/LIJST.SQF"));
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/lijst.sqf"));
  EXPECT_EQ(box.machine.fs.open_files(), 0);
}

TEST(MailScan, FailuresAreErrorNumbers) {
  // Of the interpreter's failures only a lack of memory has a number of its own; a missing
  // COMSPEC, a missing program and a failed start share one.
  const std::vector<FailureCase> cases = {
      {"no COMSPEC", [](testing::Box& b) { b.machine.environment.erase("COMSPEC"); },
       common::kIllegalFunctionCall},
      {"empty COMSPEC", [](testing::Box& b) { b.machine.environment["COMSPEC"] = ""; },
       common::kIllegalFunctionCall},
      {"interpreter missing",
       [](testing::Box& b) { b.machine.environment["COMSPEC"] = "C:\\NONE.COM"; },
       common::kIllegalFunctionCall},
      {"interpreter cannot start",
       [](testing::Box& b) { b.machine.launcher.fail_with(dos::kFileNotFound); },
       common::kIllegalFunctionCall},
      {"no memory for the interpreter",
       [](testing::Box& b) { b.machine.launcher.fail_with(dos::kInsufficientMemory); },
       common::kOutOfMemory},
      {"no listing written", [](testing::Box& b) { b.listing.reset(); }, common::kFileNotFound},
      {"empty listing", [](testing::Box& b) { b.listing = ""; }, common::kInputPastEnd},
  };
  for (const FailureCase& c : cases) {
    testing::Box box;
    c.set_up(box);
    EXPECT_EQ(scan(box).error, c.number) << c.name;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << c.name;
  }
}

}  // namespace
}  // namespace list

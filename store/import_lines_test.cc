/*
 * Reads short texts, a line of the greatest length, an endless device and a missing path through
 * ImportLines. The tests check the lines, their numbers and the text of a Failure. The texts are
 * named variables or literals because ImportLines keeps a view of them, not a copy.
 */
#include "store/import_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/failure.h"

namespace store {
namespace {

std::vector<std::string> all_lines(ImportLines& lines) {
  std::vector<std::string> out;
  for (std::string line; lines.next(line);) out.push_back(line);
  return out;
}

TEST(ImportLines, EndsLinesAtLfOrCrLfAndKeepsALastLineWithoutOne) {
  ImportLines lines(std::string_view("een\r\ntwee\n\ndrie"));
  EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"een", "twee", "", "drie"}));
  EXPECT_EQ(lines.number(), 4);
}

TEST(ImportLines, GivesALineBackOnce) {
  ImportLines lines(std::string_view("een\ntwee\n"));
  std::string line;
  ASSERT_TRUE(lines.next(line));
  lines.unread(line);
  // unread() takes back the 1 that next() counted.
  EXPECT_EQ(lines.number(), 0);
  EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"een", "twee"}));
}

TEST(ImportLines, TakesALineOfAMebibyteAcrossManyReadsAndRefusesALongerOne) {
  const std::string longest(kLongestImportLine, 'x');
  // The 1,048,576 bytes fill 16 pieces of 64 KiB, so the LF comes only with the 17th.
  const std::string text = longest + "\nna\n";
  ImportLines fits{std::string_view(text)};
  const std::vector<std::string> got = all_lines(fits);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], longest);

  const std::string longer = "kort\n" + std::string(3 * kLongestImportLine, 'x');
  ImportLines too_long{std::string_view(longer)};
  std::string line;
  ASSERT_TRUE(too_long.next(line));
  try {
    too_long.next(line);
    FAIL() << "a line of 3 MiB was taken";
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, "text:2: a line longer than 1 MiB, which no import form holds");
  }
}

TEST(ImportLines, StopsAtAnEndlessFileWithoutLines) {
  // The std::string picks the constructor for a path; a bare literal would fit both. No LF and no
  // end ever comes, so the length check has to stop the call.
  ImportLines zeros(std::string("/dev/zero"));
  std::string line;
  EXPECT_THROW(zeros.next(line), Failure);
}

TEST(ImportLines, NamesAFileThatIsNotThere) {
  try {
    ImportLines lines(std::string("/nonexistent/import.txt"));
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, "/nonexistent/import.txt: No such file or directory");
  }
}

}  // namespace
}  // namespace store

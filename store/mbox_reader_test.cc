/*
 * Checks which lines count as separators, how read_mbox splits, numbers and unquotes mails, and
 * that a mail over the limit does not harm the one after it. mails_of runs read_mbox over a text
 * in memory and gathers what it hands over.
 */
#include "store/mbox_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace store {
namespace {

std::vector<RawMail> mails_of(std::string_view text) {
  ImportLines lines(text);
  std::vector<RawMail> mails;
  read_mbox(lines, [&](RawMail mail) { mails.push_back(std::move(mail)); });
  return mails;
}

TEST(MboxReader, TellsASeparatorFromABodyLine) {
  EXPECT_TRUE(is_mbox_separator("From pa3abc@example.nl Wed Dec 23 10:00:00 2026"));
  EXPECT_TRUE(is_mbox_separator("From MAILER-DAEMON Thu Jan  1 00:00 2027"));
  // This line has a colon but no digits around it, so it holds no time; the one below has nothing
  // after "From ".
  EXPECT_FALSE(is_mbox_separator("From the committee: see you friday"));
  EXPECT_FALSE(is_mbox_separator("From "));
  EXPECT_FALSE(is_mbox_separator(">From pa3abc Wed Dec 23 10:00:00 2026"));
}

TEST(MboxReader, SplitsAtSeparatorsAfterAnEmptyLineAndUnquotesFromLines) {
  const std::vector<RawMail> mails = mails_of(
      "From a@b Wed Dec 23 10:00:00 2026\n"
      "Subject: een\n"
      "\n"
      "tekst\n"
      "\n"
      "From the committee, at ten.\n"
      ">From quoted\n"
      ">>From twice\n"
      "\n"
      "From c@d Wed Dec 23 11:00:00 2026\r\n"
      "Subject: twee\r\n"
      "\r\n"
      "body\r\n"
      "From x@y Wed Dec 23 11:00:00 2026 inside, no empty line before\r\n");
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].line, 1);
  EXPECT_EQ(mails[0].text,
            "Subject: een\n\ntekst\n\nFrom the committee, at ten.\nFrom quoted\n>From twice\n");
  EXPECT_EQ(mails[1].line, 10);
  EXPECT_EQ(
      mails[1].text,
      "Subject: twee\n\nbody\nFrom x@y Wed Dec 23 11:00:00 2026 inside, no empty line before\n");
}

TEST(MboxReader, KeepsNothingOfAMailAboveItsLimitAndReadsTheNext) {
  // The separator line is not part of the mail, so the loop below goes 2000 bytes past the limit
  // to be sure the text itself exceeds it.
  std::string text = "From a@b Wed Dec 23 10:00:00 2026\nSubject: groot\n\n";
  const std::string line(1000, 'x');
  while (text.size() <= kLargestMail + 2000) text += line + "\n";
  text += "\nFrom c@d Wed Dec 23 11:00:00 2026\nSubject: klein\n\nok\n";
  const std::vector<RawMail> mails = mails_of(text);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_TRUE(mails[0].too_large);
  EXPECT_EQ(mails[0].text, "");
  EXPECT_FALSE(mails[1].too_large);
  EXPECT_EQ(mails[1].text, "Subject: klein\n\nok\n");
}

}  // namespace
}  // namespace store

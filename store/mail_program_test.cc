/*
 * Runs parse_mail against real child processes: the built mbxstore-mail for what it answers and
 * refuses, and small shell scripts in its place for the ways a program can fail. Together they fix
 * the line between the two kinds of failure: a program that ran and went wrong gives a refusal for
 * that mail, while one that cannot be started throws.
 */
#include "store/mail_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "dos/posix/testing.h"
#include "store/failure.h"

// The real mbxstore-mail, built beside these tests.

namespace store {
namespace {

TEST(MailProgram, HandsOverTheMailTheProgramReadsInMbxstoresTimeZone) {
  // Two hours east of UTC: the program reads the date in the zone it is given.
  const dos::ScopedVariable zone("TZ", "EET-2");
  // Grows to just past 3 MiB, which still lies under the 8 MiB an answer may have.
  std::string body;
  // Far more than a pipe holds, and than a child's output is taken by default.
  while (body.size() < 3 * 1024 * 1024) body += std::string(70, 'x') + "\n";
  const ParsedMail parsed = parse_mail(mail_program(),
                                       "From: Jan <pa3abc@example.nl>\n"
                                       "Subject: =?UTF-8?Q?Caf=C3=A9?=\n"
                                       "Message-ID: <abc@example.nl>\n"
                                       "Date: Tue, 29 Dec 2026 14:05:00 +0000\n"
                                       "\n" +
                                           body);
  ASSERT_TRUE(parsed.mail) << parsed.refusal;
  const Mail& mail = *parsed.mail;
  EXPECT_EQ(mail.message.from, "pa3abc");
  EXPECT_EQ(mail.message.subject, "Caf\xC3\xA9");
  EXPECT_EQ(mail.message_id, "abc@example.nl");
  // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
  EXPECT_TRUE(mail.message.body == body) << mail.message.body.size() << " bytes";
  ASSERT_TRUE(mail.date);
  // POSIX counts a TZ offset westward, so "EET-2" is two hours ahead of UTC and 14:05 becomes
  // 16:05.
  EXPECT_EQ(file_date(*mail.date), "29-12-26 16:05");
}

TEST(MailProgram, GivesTheProgramsReasonForAMailItRefuses) {
  const ParsedMail parsed =
      parse_mail(mail_program(), "From: pa3abc@example.nl\nContent-Type: text/html\n\n<p>x</p>\n");
  EXPECT_FALSE(parsed.mail);
  EXPECT_EQ(parsed.refusal, "an HTML-only mail, which the box cannot show; send it as plain text");
}

// Status 1 with a reason passes on the last line alone; status 1 without one is reported as a
// fault, as is any other failure. The script that only reads its input ends with status 0 and an
// empty answer, which has no first field. The last one promises 5 bytes and gives 3.
TEST(MailProgram, RefusesTheMailWhenTheProgramFailsOnIt) {
  const dos::TempFolder folder;
  const struct {
    const char* script;
    const char* refusal;
  } cases[] = {
      {"echo 'GLib: a warning' >&2; echo 'the reason' >&2; exit 1", "the reason"},
      {"exit 1", "mbxstore-mail ended with status 1"},
      {"echo 'no such library' >&2; exit 127",
       "mbxstore-mail ended with status 127: no such library"},
      {"kill -9 $$", "mbxstore-mail ended on signal 9"},
      {"cat >/dev/null", "mbxstore-mail gave an answer that is no mail"},
      {"printf '12:pktbx mail 1,0:,0:,0:,0:,5:cut'",
       "mbxstore-mail gave an answer that is no mail"},
  };
  for (const auto& c : cases) {
    const std::string program = folder / "mbxstore-mail";
    // The same path is written anew for each case, and the file must be executable to be started
    // as a program.
    folder.write("mbxstore-mail", std::string("#!/bin/sh\n") + c.script + "\n");
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    const ParsedMail parsed = parse_mail(program, "From: pa3abc@example.nl\n\nx\n");
    EXPECT_FALSE(parsed.mail) << c.script;
    EXPECT_EQ(parsed.refusal, c.refusal) << c.script;
  }
}

TEST(MailProgram, FailsWhenTheProgramCannotBeStarted) {
  try {
    // An exception and not a refusal, since no other mail could be read either; the message
    // carries the system's reason.
    parse_mail("/nonexistent/mbxstore-mail", "From: pa3abc@example.nl\n\nx\n");
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, "cannot start /nonexistent/mbxstore-mail: No such file or directory");
  }
}

}  // namespace
}  // namespace store

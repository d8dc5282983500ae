/*
 * Checks that a mail survives the trip through its wire form unchanged, and that mail_of_wire
 * turns down text that strays from that form. The round trip and the cut-short test start from
 * full_mail, compared with expect_same. The refusal test builds its wires by hand with field and
 * with_date, so that it can make forms mail_wire would not write.
 */
#include "store/mail_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace store {
namespace {

Mail full_mail() {
  Mail mail;
  mail.message.from = "PA3ABC";
  mail.message.subject = "Caf\xC3\xA9, 5:3";
  // Every byte value, and the wire's own marks, in the body.
  for (int c = 0; c < 256; ++c) mail.message.body += static_cast<char>(c);
  mail.message.body += "12:ab,3:";
  mail.message_id = "abc@example.nl";
  mail.date = Stamp{31, 12, 99, 23, 59};
  return mail;
}

// Compares the five things the wire carries; the recipient and the private mark are not among
// them. The ASSERT on the date leaves this helper when only one side has one, so got.date is not
// dereferenced while empty.
void expect_same(const Mail& got, const Mail& sent) {
  EXPECT_EQ(got.message.from, sent.message.from);
  EXPECT_EQ(got.message.subject, sent.message.subject);
  EXPECT_EQ(got.message.body, sent.message.body);
  EXPECT_EQ(got.message_id, sent.message_id);
  ASSERT_EQ(got.date.has_value(), sent.date.has_value());
  if (sent.date) {
    EXPECT_EQ(file_date(*got.date), file_date(*sent.date));
  }
}

TEST(MailWire, GivesBackEveryFieldWhateverBytesItHolds) {
  const Mail sent = full_mail();
  const std::optional<Mail> got = mail_of_wire(mail_wire(sent));
  ASSERT_TRUE(got);
  expect_same(*got, sent);

  const Mail empty;  // no date, no ID, no sender, nothing
  const std::optional<Mail> none = mail_of_wire(mail_wire(empty));
  ASSERT_TRUE(none);
  expect_same(*none, empty);
}

TEST(MailWire, TakesNoAnswerThatIsCutShortOrHasMore) {
  const std::string wire = mail_wire(full_mail());
  // Tries each proper prefix, from the empty text to all but the last byte, so a cut inside a
  // length, a text or before a closing comma must be noticed.
  for (std::size_t size = 0; size < wire.size(); ++size) {
    EXPECT_FALSE(mail_of_wire(wire.substr(0, size))) << size;
  }
  // "0:," is a well-formed empty field in itself; it is refused because it would be a seventh.
  EXPECT_FALSE(mail_of_wire(wire + "0:,"));
}

std::string field(std::string_view text) {
  return std::to_string(text.size()) + ":" + std::string(text) + ",";
}

std::string with_date(std::string_view date) {
  return field("pktbx mail 1") + field("") + field(date) + field("") + field("") + field("");
}

TEST(MailWire, RefusesFieldsOfAnotherForm) {
  ASSERT_TRUE(mail_of_wire(with_date("1 2 3 4 5")));
  // Five good fields with the body still to come, so one bad field can be put at the end. The
  // ASSERT below shows that the start is accepted with a good body, so a refusal in the loop comes
  // from the body field alone.
  const std::string before_body =
      field("pktbx mail 1") + field("") + field("") + field("") + field("");
  ASSERT_TRUE(mail_of_wire(before_body + "1:x,"));
  for (const std::string& bad : {
           field("pktbx mail 2") + field("") + field("") + field("") + field("") + field(""),
           before_body + "01:x,",
           before_body + "+1:x,",
           before_body + "1;x,",
           before_body + "1:x;",
           before_body + "99999999999999999999999:x,",
           with_date("1 2 3 4"),
           with_date("1 2 3 4 5 "),
           with_date("1 2 3 4 x"),
           with_date("0 1 3 4 5"),
           with_date("32 1 3 4 5"),
           with_date("1 13 3 4 5"),
           with_date("1 1 100 4 5"),
           with_date("1 1 3 24 5"),
           with_date("1 1 3 4 60"),
           with_date("1 1 3 -1 5"),
       }) {
    EXPECT_FALSE(mail_of_wire(bad)) << bad;
  }
}

}  // namespace
}  // namespace store

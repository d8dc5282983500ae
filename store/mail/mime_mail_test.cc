/*
 * Feeds small mails, written out in full, to the parser and compares the fields it gives. No files
 * or other programs are involved, so a failure here lies in the reading itself and not in how
 * mbxstore-mail is run.
 */
#include "store/mail/mime_mail.h"

#include <gtest/gtest.h>

#include "store/failure.h"

namespace store {
namespace {

// The good calls cover a leading digit, capitals and the shortest length; the others fail on a
// missing digit, a foreign character, the length or the last character.
TEST(MimeMail, TakesTheSenderOnlyWhenItsAddressIsACallsign) {
  for (const char* call : {"pa3abc", "PE1XYZ", "2e0abc", "k1a", "on4abc"}) {
    EXPECT_TRUE(is_callsign(call)) << call;
  }
  for (const char* other : {"info", "jan.jansen", "user123", "ab", "pa3abcde", "123456"}) {
    EXPECT_FALSE(is_callsign(other)) << other;
  }
  const Mail mail = parse_mime_mail("From: Secretaris <secretaris@example.nl>\nSubject: x\n\ny\n");
  EXPECT_EQ(mail.message.from, "");
}

// The folded subject must come back with a single space where the line broke, and the sender's
// display name must not reach the result.
TEST(MimeMail, UnfoldsAndDecodesTheHeadersAndLeavesThemOutOfTheBody) {
  const Mail mail = parse_mime_mail(
      "From: =?ISO-8859-1?Q?Ren=E9?= <PA0REN@example.nl>\n"
      "Subject: =?UTF-8?Q?Caf=C3=A9?=\n"
      " vrijdag\n"
      "Message-ID: <abc@example.nl>\n"
      "X-Other: not shown\n"
      "\n"
      "Tekst.\n");
  EXPECT_EQ(mail.message.from, "PA0REN");
  EXPECT_EQ(mail.message.subject, "Caf\xC3\xA9 vrijdag");
  EXPECT_EQ(mail.message_id, "abc@example.nl");
  EXPECT_EQ(mail.message.body, "Tekst.\n");
  EXPECT_FALSE(mail.date.has_value());
}

TEST(MimeMail, RefusesAMailWithoutPlainText) {
  try {
    parse_mime_mail("From: pa3abc@example.nl\nContent-Type: text/html\n\n<p>x</p>\n");
    // Reached only when nothing was thrown; without it a mail wrongly taken would pass the test.
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, "an HTML-only mail, which the box cannot show; send it as plain text");
  }
  EXPECT_THROW(parse_mime_mail("From: pa3abc@example.nl\nContent-Type: image/png\n\nxx\n"),
               Failure);
}

// The second part is text/plain too, but being an attachment it is named and not shown. The sizes
// are those after decoding: eight base64 characters with two of padding make 4 bytes. The pound
// sign grows from one byte in ISO-8859-1 to two in UTF-8.
TEST(MimeMail, NamesEveryOtherPartByNameAndDecodedSize) {
  const Mail mail = parse_mime_mail(
      "From: pa3abc@example.nl\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\n"
      "\n"
      "--b\n"
      "Content-Type: text/plain; charset=iso-8859-1\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "=A3 5\n"
      "--b\n"
      "Content-Type: text/plain\n"
      "Content-Disposition: attachment; filename=\"log.txt\"\n"
      "\n"
      "abc\n"
      "--b\n"
      "Content-Type: image/png\n"
      "Content-Transfer-Encoding: base64\n"
      "\n"
      "AAECAw==\n"
      "--b--\n");
  EXPECT_EQ(mail.message.body,
            "\xC2\xA3 5\n\n[bijlage weggelaten: log.txt, 3 bytes]\n"
            "[bijlage weggelaten: image/png, 4 bytes]\n");
}

}  // namespace
}  // namespace store

/*
 * Feeds short import texts to parse_import and checks the messages, their line numbers and the
 * reasons for those that could not be read. Where a message is broken or too large, a good one
 * follows it, which shows that reading picks up again at the right line. The routing dates are
 * checked both through whole messages and by direct calls of routing_date.
 */
#include "store/import_form.h"

#include <gtest/gtest.h>

namespace store {
namespace {

struct Expected {
  int line;
  bool is_private;
  const char* to;
  const char* from;
  const char* subject;
  const char* body;
};

TEST(ImportForm, ReadsEveryHeaderForm) {
  const struct {
    const char* text;
    Expected message;
  } cases[] = {
      {"SP PA3ABC < PE1XYZ\nOnderwerp\nRegel 1\nRegel 2\n/EX\n",
       {1, true, "PA3ABC", "PE1XYZ", "Onderwerp", "Regel 1\nRegel 2\n"}},
      {"SB ALL @ EU < PA3ABC $1234_PI8ABC\r\nBulletin\r\nTekst\r\n/EX\r\n",
       {1, false, "ALL", "PA3ABC", "Bulletin", "Tekst\n"}},
      {"st pa3abc@pi8abc.#nh.nld.eu <pe1xyz\nVerkeer\n/ex\n",
       {1, false, "pa3abc", "pe1xyz", "Verkeer", ""}},
      {"\n\n  \nSB ALL < PA3ABC\nNa lege regels\nTekst\n  /EX  \n",
       {4, false, "ALL", "PA3ABC", "Na lege regels", "Tekst\n"}},
      {"SB ALL < PA3ABC\nCtrl-Z sluit af\nlaatste regel\x1a",
       {1, false, "ALL", "PA3ABC", "Ctrl-Z sluit af", "laatste regel\n"}},
      {"SB ALL < PA3ABC\nCtrl-Z op een eigen regel\ntekst\n\x1a\n",
       {1, false, "ALL", "PA3ABC", "Ctrl-Z op een eigen regel", "tekst\n"}},
      {"SB ALL < PA3ABC\n\n\nleeg onderwerp, lege regel ervoor\n/EX\n",
       {1, false, "ALL", "PA3ABC", "", "\nleeg onderwerp, lege regel ervoor\n"}},
  };
  for (const auto& c : cases) {
    const ImportFile file = parse_import(c.text);
    EXPECT_TRUE(file.unreadable.empty()) << c.text;
    // Stops the test here if the count is wrong, since messages[0] would not exist in an empty
    // list.
    ASSERT_EQ(file.messages.size(), 1u) << c.text;
    const ImportedMessage& got = file.messages[0];
    EXPECT_EQ(got.line, c.message.line);
    EXPECT_EQ(got.message.is_private, c.message.is_private);
    EXPECT_EQ(got.message.to, c.message.to);
    EXPECT_EQ(got.message.from, c.message.from);
    EXPECT_EQ(got.message.subject, c.message.subject);
    EXPECT_EQ(got.message.body, c.message.body);
  }
}

TEST(ImportForm, NamesAMessageItCannotReadAndReadsTheNextOne) {
  // Each broken text must end with its own "/EX", or the good message behind it would be passed
  // over as well. The reason is only a part of the full text and is searched for.
  const struct {
    const char* broken;
    const char* reason;
  } cases[] = {
      {"SX PA3ABC < PE1XYZ\nOnderwerp\nTekst\n/EX\n", "not a message header"},
      {"SP PA3ABC\nZonder afzender\nTekst\n/EX\n", "not a message header"},
      {"SP < PE1XYZ\nZonder ontvanger\n/EX\n", "not a message header"},
      {"SB ALL @ < PA3ABC\nZonder gebied\n/EX\n", "not a message header"},
      {"SB ALL < PA3ABC < PE1XYZ\nTwee afzenders\n/EX\n", "not a message header"},
      {"SB ALL < PA3ABC extra\nOnbekend woord\n/EX\n", "not a message header"},
      {"Zomaar tekst\nen nog meer\n/EX\n", "not a message header"},
      {"SB ALL < PA3ABC\n/EX\n", "ends before its subject"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("SB ALL < PA3ABC\nEerste\nA\n/EX\n") + c.broken +
                             "SP PE1XYZ < PA3ABC\nDerde\nC\n/EX\n";
    const ImportFile file = parse_import(text);
    ASSERT_EQ(file.unreadable.size(), 1u) << c.broken;
    EXPECT_EQ(file.unreadable[0].line, 5) << c.broken;
    EXPECT_NE(file.unreadable[0].reason.find(c.reason), std::string::npos)
        << file.unreadable[0].reason;
    ASSERT_EQ(file.messages.size(), 2u) << c.broken;
    EXPECT_EQ(file.messages[0].message.subject, "Eerste");
    EXPECT_EQ(file.messages[1].message.subject, "Derde");
  }
}

TEST(ImportForm, AMessageWithoutEndIsUnreadable) {
  const ImportFile file =
      parse_import("SB ALL < PA3ABC\nEerste\nA\n/EX\nSB ALL < PA3ABC\nTweede\nB\n");
  ASSERT_EQ(file.messages.size(), 1u);
  ASSERT_EQ(file.unreadable.size(), 1u);
  EXPECT_EQ(file.unreadable[0].line, 5);
  EXPECT_EQ(file.unreadable[0].reason, "the message has no /EX line");
}

TEST(ImportForm, KeepsTheBulletinIdAndTheDateOfTheOldestRoutingLine) {
  // The oldest routing line, 15 December 2026, stands in the middle, so taking simply the first or
  // the last one would fail. The second message has "R:kapot", too short for a date, which leaves
  // it without an origin.
  const ImportFile file = parse_import(
      "SB ALL @ EU < PA3ABC $4711_PI8ABC\n"
      "Velddag\n"
      "R:270102/0800Z @:PI8DEF.#ZH.NLD.EU\n"
      "R:261215/1200Z @:PI8ABC.#NH.NLD.EU\n"
      "R:261216/0930Z @:PI8XYZ.#NH.NLD.EU\n"
      "Tekst\n"
      "/EX\n"
      "SP PE1XYZ < PA3ABC\nZonder\nR:kapot\n/EX\n");
  ASSERT_EQ(file.messages.size(), 2u);
  EXPECT_EQ(file.messages[0].bid, "4711_PI8ABC");
  ASSERT_TRUE(file.messages[0].origin.has_value());
  EXPECT_EQ(record_date(*file.messages[0].origin), "151226");
  EXPECT_EQ(file_date(*file.messages[0].origin), "15-12-26 12:00");
  // Routing lines give the date but also stay in the body, which here begins with one.
  EXPECT_EQ(file.messages[0].message.body.substr(0, 2), "R:");
  EXPECT_EQ(file.messages[1].bid, "");
  EXPECT_FALSE(file.messages[1].origin.has_value());
  // Month 13 fails when the date is put in, while hour 24 fails the range check before that.
  EXPECT_FALSE(routing_date("R:261315/1200Z").has_value());
  EXPECT_FALSE(routing_date("R:261215/2460Z").has_value());
}

TEST(ImportForm, PassesOverABodyAboveAMebibyteWithoutKeepingIt) {
  // The header and subject lines count for 22 characters of the text but not of the body. Filling
  // to more than 100 above the limit therefore leaves the body at least 79 above it.
  std::string text = "SB ALL < PA3ABC\nGroot\n";
  while (text.size() <= kLargestBody + 100) text += std::string(1000, 'x') + "\n";
  text += "/EX\nSB ALL < PA3ABC\nKlein\nok\n/EX\n";
  const ImportFile file = parse_import(text);
  ASSERT_EQ(file.unreadable.size(), 1u);
  EXPECT_EQ(file.unreadable[0].line, 1);
  EXPECT_EQ(file.unreadable[0].reason, "the body is larger than 1 MiB");
  ASSERT_EQ(file.messages.size(), 1u);
  // The small message is found only if the large one was passed over exactly up to its "/EX".
  EXPECT_EQ(file.messages[0].message.subject, "Klein");
}

}  // namespace
}  // namespace store

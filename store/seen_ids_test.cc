/*
 * Checks the form of the keys, that a list reads back as it was written, which lines are refused,
 * and that forgetting needs both age and absence from the box.
 */
#include "store/seen_ids.h"

#include <gtest/gtest.h>

#include "store/failure.h"
#include "store/stamp.h"

namespace store {
namespace {

TEST(SeenIds, KeysTellBulletinsFromMailsAndKeepToOneLine) {
  EXPECT_EQ(bulletin_key("4711_pi8abc"), "$4711_PI8ABC");
  EXPECT_EQ(mail_key("a.b@example.nl"), "<a.b@example.nl>");
  EXPECT_EQ(mail_key("met spatie\n"), "<met_spatie_>");
  EXPECT_EQ(bulletin_key(""), "");
  // One mark, 198 bytes of the ID and the closing mark make 200.
  EXPECT_EQ(mail_key(std::string(500, 'x')).size(), 200u);
}

TEST(SeenIds, ReadsWhatItWrites) {
  const std::vector<SeenId> ids = {{"030127", 1284, "$4711_PI8ABC"},
                                   {"311226", 0, "<a@example.nl>"}};
  const std::string text = seen_text(ids);
  EXPECT_EQ(text, "mbxstore seen 1\n030127 1284 $4711_PI8ABC\n311226 0 <a@example.nl>\n");
  EXPECT_EQ(parse_seen(text), ids);
  EXPECT_TRUE(parse_seen("").empty());
}

TEST(SeenIds, RefusesWhatItDidNotWrite) {
  // In turn: another header, a day 32, a number that is none, a line without an ID, and a last
  // line without its line end.
  for (const char* text :
       {"mbxstore seen 2\n", "mbxstore seen 1\n320127 1 $X\n", "mbxstore seen 1\n030127 x $X\n",
        "mbxstore seen 1\n030127 1\n", "mbxstore seen 1\n030127 1 $X"}) {
    EXPECT_THROW(parse_seen(text), Failure) << text;
  }
}

TEST(SeenIds, ForgetsOnlyWhatIsOldAndGoneFromTheBox) {
  std::vector<SeenId> ids = {
      {"010926", 1, "$OLD_GONE"}, {"010926", 2, "$OLD_KEPT"}, {"011226", 3, "$RECENT_GONE"}};
  // On this day the two September entries are 124 days old and the December one 33, so with a
  // limit of 90 only message 1 is both old and gone.
  const long today = *day_number("030127");
  forget_old(ids, today, 90, [](unsigned long n) { return n == 2; });
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].id, "$OLD_KEPT");
  EXPECT_EQ(ids[1].id, "$RECENT_GONE");
}

}  // namespace
}  // namespace store

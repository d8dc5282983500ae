/*
 * Checks the byte layout of the records that make_record and bridge_record build, reading the
 * fields back through field and number_byte. The columns between the fields and the closing NUL
 * are looked at directly, and the second test sets a bridge apart from records that come close to
 * one.
 */
#include "store/record.h"

#include <gtest/gtest.h>

namespace store {
namespace {

TEST(Record, HoldsItsFieldsWhereTheListBuilderReadsThem) {
  const struct {
    Summary summary;
    unsigned long number;
    char kind;
    const char* from;
    const char* to;
    const char* date;
    const char* subject;
  } cases[] = {
      {{false, "PA3ABC", "ALL", "211226", "Test"},
       1284,
       'B',
       "PA3ABC",
       "ALL   ",
       "211226",
       "Test                         "},
      {{true, "pe1xyz", "pa3abc", "010127", "Persoonlijk"},
       7,
       'P',
       "PE1XYZ",
       "PA3ABC",
       "010127",
       "Persoonlijk                  "},
      // Cut to the width; the subject keeps its case and its code page 437
      // letters, a control byte in it becomes a blank.
      {{false, "PA3ABC-15", "EUROPE", "311299", "Een heel lang onderwerp dat niet past"},
       256,
       'B',
       "PA3ABC",
       "EUROPE",
       "311299",
       "Een heel lang onderwerp dat n"},
      {{false, "PA3ABC", "ALL", "211226",
        "Caf\x82\tde\x1a"
        "Zwaan"},
       9999,
       'B',
       "PA3ABC",
       "ALL   ",
       "211226",
       "Caf\x82 de Zwaan                "},
  };
  for (const auto& c : cases) {
    const std::string record = make_record(c.summary, c.number);
    // An assertion that stops the test, because the lines below index up to the last byte.
    ASSERT_EQ(record.size(), kRecordSize);
    EXPECT_EQ(record[0], c.kind);
    // The numbers 1284, 7, 256 and 9999 give 4, 7, 0 and 15, so the wrap to 0 is covered.
    EXPECT_EQ(number_byte(record), c.number & 0xFF);
    EXPECT_EQ(field(record, kFrom), c.from);
    EXPECT_EQ(field(record, kTo), c.to);
    EXPECT_EQ(field(record, kDate), c.date);
    EXPECT_EQ(field(record, kSubject), c.subject);
    EXPECT_EQ(record[kRecordSize - 1], '\0');
    // Every byte no field takes is a blank.
    for (const std::size_t at : {1, 3, 13, 20, 27, 34, 64, 100, 126}) {
      // 20, 27 and 34 are the single columns behind from, to and date; 64 is the first byte behind
      // the subject and 126 the last before the NUL.
      EXPECT_EQ(record[at], ' ') << at;
    }
  }
}

// Number 1535 is 5 * 256 + 255, the highest value the byte holds. The three records that must not
// pass differ from a bridge in one thing each: a sender, a subject in the last field, and the kind
// "B".
TEST(Record, ABridgeIsABlankPrivateRecordAndNoMessageIsOne) {
  const std::string bridge = bridge_record(1535);
  EXPECT_TRUE(is_private(bridge));
  EXPECT_TRUE(is_blank_private(bridge));
  EXPECT_EQ(number_byte(bridge), 1535 & 0xFF);
  EXPECT_EQ(bridge[kRecordSize - 1], '\0');
  EXPECT_FALSE(is_blank_private(make_record({true, "PA3ABC", "", "", ""}, 1)));
  EXPECT_FALSE(is_blank_private(make_record({true, "", "", "", "x"}, 1)));
  EXPECT_FALSE(is_blank_private(make_record({false, "", "", "", ""}, 1)));
}

}  // namespace
}  // namespace store

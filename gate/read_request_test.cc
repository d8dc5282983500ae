/*
 * Checks how the words of a read command turn into numbers and then into a plan. The first test
 * fixes the conversion of single words; the second runs plan_read over a table, with a fixed set
 * of numbers in place of the box, and compares the lists of words to run, missing and dropped.
 */
#include "gate/read_request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace gate {
namespace {

using Words = std::vector<std::string>;

TEST(RequestedNumber, IsTheNumberMbxreadWouldRead) {
  EXPECT_EQ(requested_number("1203"), 1203u);
  EXPECT_EQ(requested_number("01203"), 1203u);
  EXPECT_EQ(requested_number("0"), 0u);
  // mbxread keeps the last eight characters.
  EXPECT_EQ(requested_number("900001204"), 1204u);
  EXPECT_EQ(requested_number("123456789012"), 56789012u);
  EXPECT_FALSE(requested_number(""));
  EXPECT_FALSE(requested_number("12ab"));
  EXPECT_FALSE(requested_number(".."));
  EXPECT_FALSE(requested_number("-1"));
  EXPECT_FALSE(requested_number("+1203"));
}

struct Case {
  std::string name;
  Words words;
  ReadPlan plan;
};

TEST(PlanRead, NamesEachNumberNotThereAndKeepsTheRestInOrder) {
  const std::set<unsigned long> there = {1200, 1203, 1282};
  // The limit of five counts missing words too: 1200, 1, 1203, 2 and 1282 use it up, so the second
  // 1200 and the 3 are dropped, and the 3 is not named as missing.
  const Case cases[] = {
      {"all there", {"1282", "1203"}, {{"1282", "1203"}, {}, {}}},
      {"one missing", {"1203", "9999"}, {{"1203"}, {"9999"}, {}}},
      {"none there", {"1", "2"}, {{}, {"1", "2"}, {}}},
      {"past the fifth",
       {"1200", "1", "1203", "2", "1282", "1200", "3"},
       {{"1200", "1203", "1282"}, {"1", "2"}, {"1200", "3"}}},
      {"as typed, checked as read", {"01203", "000001204"}, {{"01203"}, {"000001204"}, {}}},
      {"words mbxread answers itself", {"12ab", "1204", ".."}, {{"12ab", ".."}, {"1204"}, {}}},
      {"no words", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadPlan plan =
        plan_read(c.words, [&](unsigned long number) { return there.contains(number); });
    EXPECT_EQ(plan.run, c.plan.run);
    EXPECT_EQ(plan.missing, c.plan.missing);
    EXPECT_EQ(plan.dropped, c.plan.dropped);
  }
}

}  // namespace
}  // namespace gate

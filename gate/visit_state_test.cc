#include "gate/visit_state.h"

#include <gtest/gtest.h>

#include <string>

namespace gate {
namespace {

constexpr std::string_view kBox = "/srv/pkt/C/BOX";

TEST(Visits, ComeBackAsTheyWereWritten) {
  Visits visits;
  visits.remember("PA3ABC-7", {1283, Charset::utf8});
  visits.remember("PE1XYZ", {1201, std::nullopt});
  const std::string text = format_visits(visits, kBox);
  EXPECT_EQ(text, "PKTBX VISITS 1\nBOX /srv/pkt/C/BOX\nPA3ABC 1283 utf-8\nPE1XYZ 1201 -\n");
  EXPECT_EQ(parse_visits(text, kBox).callers, visits.callers);
  EXPECT_EQ(visits.recall("PA3ABC"), (Remembered{1283, Charset::utf8}));
  EXPECT_EQ(visits.recall("PE1XYZ-3"), (Remembered{1201, std::nullopt}));
  EXPECT_FALSE(visits.recall("PD0QRS"));
}

TEST(Visits, LeaveOutWhatMakesNoSense) {
  const std::string text =
      "PKTBX VISITS 1\nBOX /srv/pkt/C/BOX\n"
      "PA3ABC 1283 utf-8\n"
      "pe1xyz 1 -\n"        // not as the gate writes a call
      "PE1XYZ-3 1 -\n"      // a call with its SSID
      "PD0QRS x -\n"        // no number
      "PD0QRS 12 ebcdic\n"  // no set
      "NOCALL 1 -\n"
      "PD0QRS 1 - more\n"
      "\n"
      "ON4XY 5 latin1";
  const Visits visits = parse_visits(text, kBox);
  ASSERT_EQ(visits.callers.size(), 2u);
  EXPECT_EQ(visits.recall("PA3ABC"), (Remembered{1283, Charset::utf8}));
  EXPECT_EQ(visits.recall("ON4XY"), (Remembered{5, Charset::latin1}));
  // Another box's file, or none of ours, is empty.
  EXPECT_TRUE(parse_visits(text, "/srv/pkt/C/OTHER").callers.empty());
  EXPECT_TRUE(parse_visits("garbage\n", kBox).callers.empty());
  EXPECT_TRUE(parse_visits("", kBox).callers.empty());
}

TEST(Visits, KeepTheCallersSeenLast) {
  Visits visits;
  for (std::size_t i = 0; i < kMostCallers + 10; ++i) {
    visits.remember("PA" + std::to_string(i) + "A", {i, std::nullopt});
  }
  visits.remember("PA5A", {99, std::nullopt});  // seen again: kept
  ASSERT_EQ(visits.callers.size(), kMostCallers);
  EXPECT_FALSE(visits.recall("PA10A"));
  EXPECT_EQ(visits.recall("PA5A"), (Remembered{99, std::nullopt}));
  EXPECT_TRUE(visits.recall("PA11A"));
  EXPECT_EQ(visits.callers.back().call, "PA5A");
  EXPECT_LT(format_visits(visits, kBox).size(), kLargestStateFile);
}

}  // namespace
}  // namespace gate

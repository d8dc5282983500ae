/*
 * Checks the remembered callers in two layers: first as text in memory, through Visits,
 * format_visits and parse_visits, then as a real file written and read by VisitBook. The VisitBook
 * tests each build a throwaway drive and state folder with Folders, whose box the book refers to,
 * so the Folders object is declared before the book and outlives it.
 */
#include "gate/visit_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gate/box_view.h"

namespace gate {
namespace {

constexpr std::string_view kBox = "/srv/pkt/C/BOX";

TEST(Visits, ComeBackAsTheyWereWritten) {
  Visits visits;
  // The SSID is dropped on the way in: "PA3ABC-7" is stored as PA3ABC, and recall strips it
  // likewise, so PE1XYZ-3 finds PE1XYZ.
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
  // The last line has no line end and must still count, so two callers remain: the first and the
  // last.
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
  // 2010 callers, PA0A to PA2009A, go into room for 2000, so the loop leaves PA10A to PA2009A.
  for (std::size_t i = 0; i < kMostCallers + 10; ++i) {
    visits.remember("PA" + std::to_string(i) + "A", {i, std::nullopt});
  }
  // PA5A fell out during the loop, so it comes in as a new caller and pushes out PA10A, the oldest
  // one left.
  visits.remember("PA5A", {99, std::nullopt});  // seen again: kept
  ASSERT_EQ(visits.callers.size(), kMostCallers);
  EXPECT_FALSE(visits.recall("PA10A"));
  EXPECT_EQ(visits.recall("PA5A"), (Remembered{99, std::nullopt}));
  EXPECT_TRUE(visits.recall("PA11A"));
  EXPECT_EQ(visits.callers.back().call, "PA5A");
  // A full book must stay below the reading limit, or it would be taken for an empty one. Lines
  // here have at most 15 bytes, about 30,000 in all against 131,072.
  EXPECT_LT(format_visits(visits, kBox).size(), kLargestStateFile);
}

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A drive with C:\BOX and a state folder beside it, gone with the test.
struct Folders {
  Folders() {
    // mkdtemp writes the final name over the X's, so the pattern has to be a string of our own
    // that can be changed.
    std::string pattern = (fs::temp_directory_path() / "visit-state-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "C" / "BOX");
    fs::create_directories(root / "state");
    box = prepare_box({"C=" + (root / "C").string()}, "C:\\BOX");
  }
  ~Folders() { fs::remove_all(root); }
  fs::path root;
  BoxSession box;
};

constexpr std::chrono::seconds kLockWait{20};

TEST(VisitBook, KeepsEachCallerInTheBoxsOwnFile) {
  const Folders folders;
  const VisitBook book((folders.root / "state").string(), folders.box);
  EXPECT_FALSE(book.recall("PA3ABC"));
  book.remember("PA3ABC-7", {1283, Charset::latin1}, kLockWait);
  book.remember("PE1XYZ", {1201, std::nullopt}, kLockWait);
  EXPECT_EQ(book.recall("PA3ABC"), (Remembered{1283, Charset::latin1}));
  // A second book on the same folder finds the caller, so the memory lies in the file and not in
  // the object.
  EXPECT_EQ(VisitBook((folders.root / "state").string(), folders.box).recall("PE1XYZ-1"),
            (Remembered{1201, std::nullopt}));
  EXPECT_EQ(text_of(book.path()), "PKTBX VISITS 1\nBOX " + box_folder(folders.box) +
                                      "\nPA3ABC 1283 latin1\nPE1XYZ 1201 -\n");
  // Only the file: no temporary is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders.root / "state"), {}), 1);
  EXPECT_EQ(fs::status(book.path()).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST(VisitBook, NeverFollowsALinkAndTakesAnOversizedFileForNone) {
  const Folders folders;
  const VisitBook book((folders.root / "state").string(), folders.box);
  const fs::path elsewhere = folders.root / "elsewhere";
  // The link's target is a valid file for this very box; if the link were followed, recall would
  // find PA3ABC with 7.
  std::ofstream(elsewhere) << format_visits(Visits{{{"PA3ABC", {7, std::nullopt}}}},
                                            box_folder(folders.box));
  fs::create_symlink(elsewhere, book.path());
  EXPECT_FALSE(book.recall("PA3ABC"));
  const std::string before = text_of(elsewhere);
  // Writing replaces the link itself with a plain file and leaves its target as it was.
  book.remember("PE1XYZ", {9, std::nullopt}, kLockWait);
  EXPECT_EQ(text_of(elsewhere), before);
  EXPECT_FALSE(fs::is_symlink(book.path()));
  EXPECT_EQ(book.recall("PE1XYZ"), (Remembered{9, std::nullopt}));

  // One byte over the limit is enough to lose the caller that was found just before.
  fs::resize_file(book.path(), kLargestStateFile + 1);
  EXPECT_FALSE(book.recall("PE1XYZ"));
}

TEST(VisitBook, SaysWhyItKeptNothing) {
  const Folders folders;
  const VisitBook book((folders.root / "none").string(), folders.box);
  EXPECT_FALSE(book.recall("PA3ABC"));
  try {
    book.remember("PA3ABC", {1, std::nullopt}, kLockWait);
    // Without this the test would pass when nothing is thrown, as the checks stand only in the
    // handler.
    ADD_FAILURE() << "no StateError";
  } catch (const StateError& e) {
    EXPECT_NE(e.message.find((folders.root / "none").string()), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("No such file or directory"), std::string::npos) << e.message;
  }
  // Without a folder the gate remembers nothing, and says nothing.
  const VisitBook none("", folders.box);
  EXPECT_NO_THROW(none.remember("PA3ABC", {1, std::nullopt}, kLockWait));
  EXPECT_FALSE(none.recall("PA3ABC"));
}

}  // namespace
}  // namespace gate

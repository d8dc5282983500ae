/*
 * Tests carry_out and settle of store/change.h by stopping a change at its every counted moment,
 * where the progress callback throws. The cases give a box before and after a change, from which
 * box_of builds the files and change_of builds the Change. A first, unstopped run counts the
 * moments; each further run starts with a fresh box, is killed at one of them, and is then settled
 * under more kills. After each kill the box is read as the programs read it, and at the end its
 * files must equal the before or the after tree exactly.
 */
#include "store/change.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dos/posix/testing.h"
#include "store/directory.h"
#include "store/failure.h"
#include "store/files.h"
#include "store/record.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// A box in a folder of its own, gone with the test.
class TempBox {
 public:
  // paths_ takes its root from folder_, so folder_ must stay declared before it: members are built
  // in the order of their declaration.
  TempBox() : paths_{folder_.path()} { fs::create_directory(paths_.mail()); }
  TempBox(const TempBox&) = delete;
  TempBox& operator=(const TempBox&) = delete;

  const BoxPaths& paths() const { return paths_; }

  // Every file below the box and what it holds.
  std::map<std::string, std::string> tree() const {
    // Journals and temporaries count as files too, so one left behind makes a comparison of trees
    // fail.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(paths_.root)) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), paths_.root).string()] = read_file(entry.path().string());
    }
    return files;
  }
  void set_tree(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, content] : files) write_file(paths_.in_box(name), content, false);
  }

 private:
  const dos::TempFolder folder_{dos::Medium::memory};
  BoxPaths paths_;
};

// Message `tag` ("M5"): its file names it, and so does its record.
std::string message(const std::string& tag) {
  // The tag stands before and after 3000 bytes of filler, so neither a file cut short nor another
  // message's file can equal the expected text.
  return "To: ALL\r\nFrom: PA3ABC\r\nSubject: " + tag + "\r\n\r\n" + std::string(3000, 'x') + " " +
         tag + "\r\n";
}

using Listing = std::vector<std::pair<unsigned long, std::string>>;  // number, tag

std::string directory_of(const Listing& listing) {
  Directory directory;
  for (const auto& [number, tag] : listing) {
    directory.entries.push_back(
        {number, make_record({false, "PA3ABC", "ALL", "211226", tag}, number)});
  }
  return directory_file(directory);
}

std::map<std::string, std::string> box_of(const Listing& listing) {
  std::map<std::string, std::string> files = {{"pkthost.dms", directory_of(listing)}};
  for (const auto& [number, tag] : listing) files["mail/" + message_name(number)] = message(tag);
  return files;
}

// As the programs serve the box: every record the list builder lists names
// the message whose whole file the reader reads under its number.
void expect_served_right(const TempBox& box, const std::string& when) {
  const MailStore mail = read_mail_store(box.paths());
  const std::string file = read_file(box.paths().directory());
  const std::vector<NumberedRecord> records = numbered_records(file, base_number(mail));
  // The last two records are the trailer, not messages. Written as i + 2 < size, the test also
  // holds for an emptied directory: with 0 records nothing is checked, where size - 2 would wrap
  // round.
  for (std::size_t i = 0; i + 2 < records.size(); ++i) {
    if (is_private(records[i].bytes)) continue;
    std::string tag(field(records[i].bytes, kSubject));
    // The subject field is padded with spaces; the tag is what stands before them. For a field of
    // spaces alone find_last_not_of gives npos, and npos + 1 is 0, so the whole text goes.
    tag.erase(tag.find_last_not_of(' ') + 1);
    const auto found = mail.messages.find(records[i].number);
    ASSERT_NE(found, mail.messages.end()) << when << ": " << tag << " listed without its file";
    EXPECT_EQ(read_file(box.paths().in_mail(found->second)), message(tag)) << when;
  }
}

struct Killed {};

// Counts the moments a kill could come after, or kills at one of them.
Progress kill_at(int& count, int at) {
  // The count goes up before it is compared, so the first moment is 1 and an `at` of 0 never
  // throws: that run only counts. The count is the caller's variable and outlives the callback.
  return [&count, at] {
    if (++count == at) throw Killed{};
  };
}

// One change, told by the whole listing before and after it. Removals and moves hold bare file
// names without "mail/", as Change wants them, and hide is set by hand, since carry_out is called
// here without the commands that work it out.
struct Case {
  const char* name;
  Listing before;
  Listing after;
  std::vector<std::string> removals;
  std::vector<std::pair<std::string, std::string>> moves;
  bool hide;
};

Change change_of(const Case& c) {
  Change change;
  const std::map<std::string, std::string> before = box_of(c.before);
  for (const auto& [number, tag] : c.after) {
    const std::string name = "mail/" + message_name(number);
    const bool moved = std::any_of(c.moves.begin(), c.moves.end(),
                                   [&](const auto& m) { return "mail/" + m.second == name; });
    // A message is new when its name was neither in the box before nor the target of a move. In
    // "renumber" 00000001.MES is missing before but comes by a move, so that change has no puts.
    if (!before.contains(name) && !moved)
      change.puts.emplace_back(message_name(number), message(tag));
  }
  change.removals = c.removals;
  change.moves = c.moves;
  change.directory = directory_of(c.after);
  change.hide = c.hide;
  return change;
}

const Case kCases[] = {
    {"add", {{1, "M1"}, {2, "M2"}}, {{1, "M1"}, {2, "M2"}, {3, "M3"}}, {}, {}, false},
    {"add two, expire the oldest",
     {{1, "M1"}, {2, "M2"}},
     {{2, "M2"}, {3, "M3"}, {4, "M4"}},
     {"00000001.MES"},
     {},
     true},
    {"remove one in the middle",
     {{1, "M1"}, {2, "M2"}, {300, "M3"}},
     {{1, "M1"}, {300, "M3"}},
     {"00000002.MES"},
     {},
     false},
    {"remove the lowest", {{1, "M1"}, {2, "M2"}}, {{2, "M2"}}, {"00000001.MES"}, {}, true},
    {"renumber",
     {{2, "M2"}, {3, "M3"}, {700, "M7"}},
     {{1, "M2"}, {2, "M3"}, {3, "M7"}},
     {},
     {{"00000002.MES", "00000001.MES"},
      {"00000003.MES", "00000002.MES"},
      {"00000700.MES", "00000003.MES"}},
     true},
};

TEST(Change, AKillAtAnyMomentLeavesABoxServedRightThatTheNextChangeFinishes) {
  for (const Case& c : kCases) {
    const std::map<std::string, std::string> before = box_of(c.before);
    const std::map<std::string, std::string> after = box_of(c.after);
    const Change change = change_of(c);
    int moments = 0;
    {
      TempBox box;
      box.set_tree(before);
      carry_out(box.paths(), change, kill_at(moments, 0));
      EXPECT_EQ(box.tree(), after) << c.name;
    }
    // Before "commit" (the journal, each temporary, the new directory) a
    // kill leaves nothing the next change does not undo.
    const int committed_at = 3 + static_cast<int>(change.puts.size());
    for (int at = 1; at <= moments; ++at) {
      const std::string when = std::string(c.name) + ", killed at moment " + std::to_string(at);
      TempBox box;
      box.set_tree(before);
      int count = 0;
      EXPECT_THROW(carry_out(box.paths(), change, kill_at(count, at)), Killed) << when;
      expect_served_right(box, when);
      // The next change may be killed as well, at each of its own moments.
      for (int again = 1;; ++again) {
        // The same box goes on from one round to the next, so each settle starts from what the
        // killed one left. The loop ends once a settle returns before it reaches moment `again`.
        const std::map<std::string, std::string> now = box.tree();
        int settling = 0;
        try {
          settle(box.paths(), kill_at(settling, again));
          break;
        } catch (const Killed&) {
          expect_served_right(box, when + ", settling killed at " + std::to_string(again));
        }
      }
      // With one new message committed_at is 3 + 1 = 4: kills at moments 1 to 3 must give the old
      // box back, and a kill from 4 on must end in the new one.
      EXPECT_EQ(box.tree(), at < committed_at ? before : after) << when;
    }
  }
}

TEST(Change, AFileInTheWayOfANewMessageStopsTheChangeUntilItGoes) {
  TempBox box;
  box.set_tree(box_of({{1, "M1"}}));
  const Case c{"add", {{1, "M1"}}, {{1, "M1"}, {2, "M2"}}, {}, {}, false};
  int count = 0;
  // With one put, moment 4 is the first at which the change counts as committed, so settle has to
  // finish it and cannot undo it.
  EXPECT_THROW(carry_out(box.paths(), change_of(c), kill_at(count, 4)), Killed);
  write_file(box.paths().in_mail("00000002.MES"), "a sysop's own file", false);
  EXPECT_THROW(settle(box.paths()), Failure);
  EXPECT_EQ(read_file(box.paths().in_mail("00000002.MES")), "a sysop's own file");
  expect_served_right(box, "with the file in the way");
  remove_file(box.paths().in_mail("00000002.MES"));
  // That this finishes the change shows that the failed settle above kept the journal.
  EXPECT_EQ(settle(box.paths()), Settled::finished);
  EXPECT_EQ(box.tree(), box_of(c.after));
}

}  // namespace
}  // namespace store

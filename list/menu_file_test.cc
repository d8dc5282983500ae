/*
 * Checks the menu text on an in-memory machine: first the layout of one summary line, then which
 * positions write_menu_file lists, where its file lands and what failures leave behind, and last
 * that recover_menu_file resolves to the same file. The menu tests build a directory with
 * directory_of, run the writer through write and compare the result with menu_of. Since menu_of
 * calls summary_line itself, those comparisons prove the window, the order and the frame, while
 * the column layout rests on the SummaryLine tests.
 */
#include "list/menu_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "list/test_box.h"

namespace list {
namespace {

using testing::FailureCase;
using testing::menu_file_of;
using testing::record;

TEST(SummaryLine, CopiesTheFieldsIntoFixedColumns) {
  const std::string text =
      record(2, "PE1XYZ", "ALL", "031226", "Nieuwe digipeater in de lucht, en meer").substr(0, 80);
  // The long field is cut at 29 characters, so the text stops just before the comma.
  EXPECT_EQ(summary_line(text, 1282),
            " 1282     PE1XYZ   ALL          031226    Nieuwe digipeater in de lucht");
  // 71 = 5 for " 1282" + 5 + 6 + 3 + 6 + 7 + 6 + 4 + 29; a number with fewer digits makes the line
  // shorter and shifts its fields left.
  EXPECT_EQ(summary_line(text, 1282).size(), 71u);
  EXPECT_EQ(summary_line(text, 7).substr(0, 9), " 7     PE");
  // The minus sign takes the column that is blank for a positive number, so the first field starts
  // at the same place for 7 and -3.
  EXPECT_EQ(summary_line(text, -3).substr(0, 9), "-3     PE");
}

TEST(SummaryLine, KeepsALineEndInsideAField) {
  // CR LF counts as two ordinary characters here: "AB\r\nCD" fills the six-character field
  // exactly, and the menu line then breaks in the middle.
  const std::string text = record(2, "AB\r\nCD").substr(0, 80);
  EXPECT_EQ(summary_line(text, 40).substr(0, 14), " 40     AB\r\nCD");
}

TEST(SummaryLine, IsEmptyForARecordThatStartsWithP) {
  EXPECT_EQ(summary_line(record(2, "PE1XYZ", "", "", "", 'P').substr(0, 80), 1200), "");
  // The test for the first character is case-sensitive: a lowercase "p" still gets its line.
  EXPECT_NE(summary_line(record(2, "PE1XYZ", "", "", "", 'p').substr(0, 80), 1200), "");
}

// Records numbered 1, 2, 3... so a line's number is its position; the
// records at the given positions start with "P".
HostDirectory directory_of(int count, float limit, const std::vector<int>& p_positions = {}) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const bool p = std::find(p_positions.begin(), p_positions.end(), i) != p_positions.end();
    // The number is stored in one byte, so a line's number can equal its position up to 255
    // records at most.
    text +=
        record(static_cast<unsigned char>(i), "F" + std::to_string(i), "", "", "", p ? 'P' : 'B');
  }
  return build_host_directory(text, 1, limit);
}

std::string menu_of(const HostDirectory& d, const std::vector<int>& positions) {
  std::vector<std::string> lines;
  for (const int p : positions) lines.push_back(summary_line(d.text(p), d.number(p)));
  return menu_file_of(lines);
}

std::string write(testing::Box& box, const HostDirectory& d, const std::string& output = "C:\\BOX",
                  int* error = nullptr) {
  // A failure comes back as its error number instead of ending the test; 0 means the writer
  // finished.
  const int number =
      testing::error_of(box.machine, [&](dos::Dos& dos) { write_menu_file(dos, output, d); });
  if (error != nullptr) *error = number;
  // This reads C:\BOX\pkthost.txt whatever the output argument was, so tests that write elsewhere
  // must look up their own path.
  return box.menu();
}

TEST(MenuFile, WritesTheWindowHighestPositionFirst) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int records;
    float limit;
    std::vector<int> p_positions;
    std::vector<int> listed;
  };
  // The expected lists show the window starting at 10 for 12 records and at 1 for three. Limit 2.5
  // gives a lower end of 7.5, so 8 is the last position; limit -3 gives 13, above the start, so
  // nothing is listed. A limit that is not a number makes the comparison false at once.
  const std::vector<Case> cases = {
      {"whole limit covers limit + 1", 12, 2, {}, {10, 9, 8}},
      {"fractional limit", 12, 2.5, {}, {10, 9, 8}},
      {"P records leave gaps", 12, 3, {9, 7}, {10, 8}},
      {"negative limit", 12, -3, {}, {}},
      {"limit reaching below position 1", 12, 20, {}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"three records", 3, 20, {}, {1}},
      {"no records", 0, 20, {}, {}},
      {"infinite limit", 12, kInf, {}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"huge limit", 12, 1e30f, {}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"negative infinite limit", 12, -kInf, {}, {}},
      {"limit not a number", 12, std::nanf(""), {}, {}},
  };
  for (const Case& c : cases) {
    // A new box for each case, so a menu left by an earlier case cannot satisfy this one.
    testing::Box box;
    const HostDirectory d = directory_of(c.records, c.limit, c.p_positions);
    EXPECT_EQ(write(box, d), menu_of(d, c.listed)) << c.name;
  }
}

TEST(MenuFile, GoesBelowTheRootOfDriveCAndLeavesItThere) {
  testing::Box box;
  box.machine.fs.add_folder("/c/OUT");
  // The box starts with drive C in \BOX, so the relative path reaches /c/OUT only because the
  // writer goes to the root first.
  write(box, directory_of(4, 1), "C:\\OUT");
  EXPECT_TRUE(box.machine.fs.exists("/c/OUT/pkthost.txt"));
  EXPECT_EQ(box.machine.session().directory('C'), "\\");
}

TEST(MenuFile, AnOutputDirectoryOfThreeCharactersIsTheRoot) {
  testing::Box box;
  const HostDirectory d = directory_of(4, 1);
  write(box, d, "C:\\");
  EXPECT_EQ(box.read("/c/pkthost.txt"), menu_of(d, {2, 1}));
}

TEST(MenuFile, KeepsTheCurrentDrive) {
  testing::Box box;
  box.machine.fs.add_folder("/d/WORK/OUT");
  box.machine.edit_session([](dos::Session& s) {
    s.drives['D'] = "/d";
    s.current_drive = 'D';
    // The path carries no drive letter, so OUT\pkthost.txt is taken from D:\WORK, even though the
    // output directory names drive C. The move to the root touches drive C's directory alone.
    s.directories['D'] = "\\WORK";
  });
  write(box, directory_of(4, 1), "C:\\OUT");
  EXPECT_TRUE(box.machine.fs.exists("/d/WORK/OUT/pkthost.txt"));
  const dos::Session session = box.machine.session();
  EXPECT_EQ(session.current_drive, 'D');
  EXPECT_EQ(session.directory('C'), "\\");
  EXPECT_EQ(session.directory('D'), "\\WORK");
}

TEST(MenuFile, FailuresAreErrorNumbers) {
  const std::vector<FailureCase> cases = {
      {"missing output folder", [](testing::Box&) {}, common::kPathNotFound},
      {"access denied",
       [](testing::Box& b) {
         b.machine.fs.add_folder("/c/OUT");
         b.machine.fs.fail_path("/c/OUT/pkthost.txt", dos::kAccessDenied);
       },
       common::kPathFileAccessError},
  };
  for (const FailureCase& c : cases) {
    testing::Box box;
    c.set_up(box);
    int error = 0;
    write(box, directory_of(4, 1), "C:\\OUT", &error);
    EXPECT_EQ(error, c.number) << c.name;
    // Neither the menu nor its temporary may remain, whether the folder is missing or the final
    // name is refused.
    EXPECT_FALSE(box.machine.fs.content("/c/OUT/pkthost.txt")) << c.name;
    EXPECT_FALSE(box.machine.fs.exists("/c/OUT/pkthost-txt.pktbx")) << c.name;
  }
}

TEST(MenuFile, ReplacesTheOldFileAndLeavesNoTemporary) {
  testing::Box box;
  box.write("/c/BOX/pkthost.txt", "old menu");
  const HostDirectory d = directory_of(4, 1);
  EXPECT_EQ(write(box, d), menu_of(d, {2, 1}));
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/pkthost-txt.pktbx"));
}

TEST(MenuFile, AFullDiskIs61AndKeepsWhatFitted) {
  testing::Box box;
  const HostDirectory d = directory_of(20, 10);
  // The window runs from 18 down to 18 - 10 = 8, eleven lines, which makes the menu longer than
  // the 300 bytes the disk will take.
  const std::string whole = menu_of(d, {18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8});
  box.machine.fs.set_disk_full_after(300);
  int error = 0;
  // The cut-off text stands under the final name, and the error is reported as well.
  EXPECT_EQ(write(box, d, "C:\\BOX", &error), whole.substr(0, 300));
  EXPECT_EQ(error, common::kDiskFull);
  EXPECT_EQ(box.machine.fs.open_files(), 0);
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/pkthost-txt.pktbx"));
}

// The writer's path is taken once drive C stands at its root; the recovery
// comes before that and must find the same file.
TEST(MenuFile, RecoveryFindsTheFileTheWriterWrites) {
  struct Case {
    const char* name;
    std::function<void(dos::Session&)> session;
    const char* output_directory;
    std::string folder;  // on the host, where the writer writes
  };
  const std::vector<Case> cases = {
      {"drive C below its root", [](dos::Session&) {}, "C:\\OUT", "/c/OUT/"},
      {"the root", [](dos::Session&) {}, "C:\\", "/c/"},
      {"another current drive",
       [](dos::Session& s) {
         s.drives['D'] = "/d";
         s.current_drive = 'D';
         s.directories['D'] = "\\WORK";
       },
       "C:\\OUT", "/d/WORK/OUT/"},
  };
  for (const Case& c : cases) {
    testing::Box box;
    box.machine.fs.add_folder("/c/OUT");
    box.machine.fs.add_folder("/c/BOX/OUT");
    box.machine.fs.add_folder("/d/WORK/OUT");
    box.machine.edit_session(c.session);
    // Decoys where the path would lead from the current directories as they
    // stand before the writer goes to the root.
    box.write("/c/BOX/OUT/pkthost-txt.pktbx-ok", "decoy");
    // The "-ok" file stands for a finished menu that was not yet renamed; recovery has to give it
    // its final name.
    box.write(c.folder + "pkthost-txt.pktbx-ok", "whole menu");
    const dos::Session before = box.machine.session();
    EXPECT_EQ(testing::error_of(box.machine,
                                [&](dos::Dos& dos) { recover_menu_file(dos, c.output_directory); }),
              0)
        << c.name;
    EXPECT_EQ(box.read(c.folder + "pkthost.txt"), "whole menu") << c.name;
    EXPECT_FALSE(box.machine.fs.exists(c.folder + "pkthost-txt.pktbx-ok")) << c.name;
    EXPECT_EQ(box.read("/c/BOX/OUT/pkthost-txt.pktbx-ok"), "decoy") << c.name;
    // Recovery works out the path on a copy of the session, so drive C must still be in \BOX
    // afterwards, not at its root.
    EXPECT_EQ(box.machine.session().directories, before.directories) << c.name;
  }
}

TEST(MenuFile, RecoveryOfAPathTheWriterCannotOpenDoesNothing) {
  for (const char* output : {"C:\\A+B", "C:\\X:Y", "C:\\NOPE"}) {
    testing::Box box;
    const std::vector<std::string> before = box.machine.fs.paths();
    EXPECT_EQ(
        testing::error_of(box.machine, [&](dos::Dos& dos) { recover_menu_file(dos, output); }), 0)
        << output;
    // Comparing the whole list of paths shows that nothing was created, renamed or removed, and
    // the error number 0 that no refusal got out.
    EXPECT_EQ(box.machine.fs.paths(), before) << output;
  }
}

}  // namespace
}  // namespace list

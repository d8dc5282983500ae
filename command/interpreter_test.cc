/*
 * Runs the interpreter inside an in-memory DOS machine and compares its console text, the files it
 * writes and the session it leaves with expected values. The fixture is built anew for each test,
 * so files and directories made in one do not reach another. Within a test the machine lives on,
 * and a run sees what the run before left behind. Output comes back from run(), or through file()
 * when the tail redirects it. The table tests print the tail with a failure, which names the case.
 */
#include "command/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/fake_host.h"

namespace command {
namespace {

constexpr std::int64_t kEvening = 1'797'807'300;  // 2026-12-20 22:55
constexpr std::int64_t kMorning = 915'517'320;    // 1999-01-05 06:22

// A box with a mail folder in C:\BOX, the current directory.
class InterpreterTest : public ::testing::Test {
 protected:
  // The messages go in out of name order (1203, 1200, 1201), so that a listing in host order and a
  // sorted one differ and a missing sort shows.
  InterpreterTest() {
    machine.fs.add_file("/c/BOX/MAIL/00001203.MES", std::string(1234, 'x'), kEvening);
    machine.fs.add_file("/c/BOX/MAIL/00001200.MES", std::string(20, 'x'), kMorning);
    // The lower-case extension must still match *.mes and *.MES, and is listed in upper case.
    machine.fs.add_file("/c/BOX/MAIL/00001201.mes", std::string(1'234'567, 'x'), kEvening);
    // This name does not fit eight characters and three. The expected listings leave it out, so it
    // adds nothing to their counts or byte totals either.
    machine.fs.add_file("/c/BOX/MAIL/a-much-longer-name.mes", "x", kEvening);
    machine.fs.add_file("/c/BOX/MAIL/README", "", kMorning);
    machine.fs.add_folder("/c/BOX/MAIL/OLD");
    machine.fs.set_free_bytes(12'345'678);
    machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
  }

  // Runs the interpreter with the tail; gives what it wrote on the console.
  std::string run(const std::string& tail) {
    // The console keeps its text between runs of one machine; without clearing it, a second run in
    // a test would also return the output of the first.
    machine.console.out.clear();
    machine.run(command::run, {tail});
    return machine.console.out;
  }

  std::string header(const std::string& directory) {
    std::string serial;
    // The serial is asked of the machine by a small program run in it, so the expected header
    // holds no fixed number.
    machine.run([&](dos::Dos& dos) { serial = dos.volume_serial('C'); });
    return "\r\n Volume in drive C has no label\r\n Volume Serial Number is " + serial +
           "\r\n Directory of " + directory + "\r\n\r\n";
  }

  std::string file(const std::string& path) { return machine.fs.content(path).value_or("<none>"); }

  dos::MemoryMachine machine;
};

TEST_F(InterpreterTest, ListsMailInNameOrderIntoTheListingFile) {
  // The console must stay empty, because the whole listing, count lines included, goes to the
  // file. The total is 20 + 1,234,567 + 1,234 = 1,235,821 bytes.
  EXPECT_EQ(run("/C dir mail\\*.mes /on>lijst.sqf"), "");
  EXPECT_EQ(file("/c/BOX/lijst.sqf"), header("C:\\BOX\\MAIL") +
                                          "00001200 MES            20 01-05-99   6:22a\r\n"
                                          "00001201 MES     1,234,567 12-20-26  10:55p\r\n"
                                          "00001203 MES         1,234 12-20-26  10:55p\r\n"
                                          "        3 file(s)      1,235,821 bytes\r\n"
                                          "                      12,345,678 bytes free\r\n");
}

TEST_F(InterpreterTest, ListsFoldersLikeFilesOfSizeZero) {
  // The file inside OLD must not show: only the folder itself is a line. It counts as one of the 5
  // files and adds no bytes, so the total is the same as for the three messages alone.
  machine.fs.add_file("/c/BOX/MAIL/OLD/00000001.MES", "x", kMorning);
  EXPECT_EQ(run("/C dir /O:N mail"), header("C:\\BOX\\MAIL") +
                                         "00001200 MES            20 01-05-99   6:22a\r\n"
                                         "00001201 MES     1,234,567 12-20-26  10:55p\r\n"
                                         "00001203 MES         1,234 12-20-26  10:55p\r\n"
                                         "OLD          <DIR>         01-01-70  12:00a\r\n"
                                         "README                   0 01-05-99   6:22a\r\n"
                                         "        5 file(s)      1,235,821 bytes\r\n"
                                         "                      12,345,678 bytes free\r\n");
}

TEST_F(InterpreterTest, NothingFoundKeepsTheHeader) {
  EXPECT_EQ(run("/C dir mail\\*.txt"), header("C:\\BOX\\MAIL") + "File not found\r\n");
  // A folder that does not exist gives the same message as a pattern without matches, and the
  // message follows the redirection into the file instead of reaching the console.
  EXPECT_EQ(run("/C dir gone\\*.mes /on>lijst.sqf"), "");
  EXPECT_EQ(file("/c/BOX/lijst.sqf"), header("C:\\BOX\\GONE") + "File not found\r\n");
}

struct BareCase {
  const char* tail;
  const char* out;
};

TEST_F(InterpreterTest, PathFormsAndBareListing) {
  const BareCase cases[] = {
      // Host order without a sort switch, name and then extension with one.
      {"/C dir mail\\*.mes /b", "00001203.MES\r\n00001200.MES\r\n00001201.MES\r\n"},
      {"/C dir mail /b /on", "00001200.MES\r\n00001201.MES\r\n00001203.MES\r\nOLD\r\nREADME\r\n"},
      {"/C dir mail\\ /B/O", "00001200.MES\r\n00001201.MES\r\n00001203.MES\r\nOLD\r\nREADME\r\n"},
      {"/C DIR \\box\\mail\\*.MES/b/on", "00001200.MES\r\n00001201.MES\r\n00001203.MES\r\n"},
      {"/C dir mail\\00001200 /b", "00001200.MES\r\n"},  // NAME.*
      {"/C dir mail\\readme /b", "README\r\n"},
      {"/C dir C:\\ /b", "BOX\r\n"},
      {"/C dir.. /b", "BOX\r\n"},
      {"/C dir /b", "MAIL\r\n"},
      {"/C dir mail\\*.txt /b", "File not found\r\n"},
      {"/C dir gone /b", "File not found\r\n"},
  };
  // The cases only read, so they can share one machine without resetting it in between.
  for (const BareCase& c : cases) EXPECT_EQ(run(c.tail), c.out) << c.tail;
}

TEST_F(InterpreterTest, SortsByNameThenExtension) {
  machine.fs.add_folder("/c/S");
  for (const char* name : {"b1.txt", "A-B.X", "a.y", "A.B"})
    machine.fs.add_file("/c/S/" + std::string(name), "");
  // Name and extension are compared separately. As whole strings "A-B.X" would come before "A.B",
  // since '-' is a lower byte than '.'; by name, "A" is a prefix of "A-B" and comes first.
  EXPECT_EQ(run("/C dir \\s /b /on"), "A.B\r\nA.Y\r\nA-B.X\r\nB1.TXT\r\n");
}

// A listing far longer than the pieces it goes out in reads as one, entries
// of one name in the host's order; a full disk keeps as much as fit.
TEST_F(InterpreterTest, ABigListingGoesOutWholeOrAsFarAsTheDiskTakesIt) {
  // Names run from 3000 down to 1, against the sorted order, with sizes 0 to 9 in turn. That makes
  // 300 rounds of 45 bytes, the 13,500 of the total line; 1.mes comes last with i = 2999 and so
  // has 9 bytes.
  for (int i = 0; i < 3000; ++i) {
    machine.fs.add_file("/c/BIG/" + std::to_string(3000 - i) + ".mes",
                        std::string(static_cast<std::size_t>(i % 10), 'x'), kEvening);
  }
  // The host tells the two spellings apart, but both are listed as "1 MES". The sizes 9 and 0 in
  // the expected lines show which came first.
  machine.fs.add_file("/c/BIG/1.MES", "", kMorning);  // the name of 1.mes, listed after it
  run("/C dir \\big /on >all.txt");
  const std::string all = file("/c/BOX/all.txt");
  const std::string first_lines = header("C:\\BIG") +
                                  "1        MES             9 12-20-26  10:55p\r\n"
                                  "1        MES             0 01-05-99   6:22a\r\n"
                                  "10       MES             0 12-20-26  10:55p\r\n";
  EXPECT_EQ(all.substr(0, first_lines.size()), first_lines);
  // The 7 further lines are the five of the header, two of them blank, and the two count lines at
  // the end.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3001 + 7);
  EXPECT_TRUE(
      all.ends_with("     3001 file(s)         13,500 bytes\r\n"
                    "                      12,345,678 bytes free\r\n"));

  // Set only after all.txt is written, so the complete listing is there to compare with. The entry
  // lines alone take 3001 * 45 = 135,045 bytes, so the limit falls inside the listing, and the
  // part file must be an exact prefix, cut even in the middle of a line.
  machine.fs.set_disk_full_after(100'000);
  run("/C dir \\big /on >part.txt");
  EXPECT_EQ(file("/c/BOX/part.txt"), all.substr(0, 100'000));
}

TEST_F(InterpreterTest, Redirection) {
  run("/C dir mail\\00001200 /b > out.txt");
  // Two signs append, with or without blanks around them; the single sign further down replaces
  // both lines.
  run("/C dir mail\\00001203 /b>>out.txt");
  EXPECT_EQ(file("/c/BOX/out.txt"), "00001200.MES\r\n00001203.MES\r\n");
  run("/C dir mail\\readme /b >out.txt");
  EXPECT_EQ(file("/c/BOX/out.txt"), "README\r\n");
  // A folder has the name mail and there is no drive Q, so neither target can be created. The
  // error goes to the console and no listing is written there in its place.
  EXPECT_EQ(run("/C dir >mail"), "File creation error\r\n");
  EXPECT_EQ(run("/C dir >q:\\x"), "File creation error\r\n");
}

TEST_F(InterpreterTest, SyntaxErrorsAndUnknownCommands) {
  const BareCase cases[] = {
      {"/C dir /x", "Invalid switch - /x\r\n"},
      {"/C dir mail/on/w", "Invalid switch - /w\r\n"},
      {"/C dir mail gone", "Too many parameters - gone\r\n"},
      {"/C dir Q:", "Invalid drive specification\r\n"},
      {"/C type pkt_bx.cfg", "Bad command or file name\r\n"},
      {"/C directory", "Bad command or file name\r\n"},
      {"/C", ""},
      {"/C   ", ""},
      {"dir", ""},  // no /C: nothing to do
      {"", ""},
  };
  // A faulty dir prints its message alone, without a header before it.
  for (const BareCase& c : cases) EXPECT_EQ(run(c.tail), c.out) << c.tail;
  EXPECT_FALSE(machine.fs.exists("/c/BOX/out.txt"));
}

struct CdCase {
  const char* tail;
  const char* directory;  // of drive C afterwards
  const char* out;
};

TEST_F(InterpreterTest, ChangeDirectory) {
  const CdCase cases[] = {
      {"/C cd\\", "\\", ""},
      {"/Ccd\\", "\\", ""},
      {"/c CD \\BOX\\mail", "\\BOX\\MAIL", ""},
      {"/C cd ..", "\\", ""},
      {"/C cd..", "\\", ""},
      {"/C cd mail", "\\BOX\\MAIL", ""},
      {"/C chdir \\", "\\", ""},
      {"/C cd C:\\BOX\\MAIL\\OLD", "\\BOX\\MAIL\\OLD", ""},
      {"/C cd", "\\BOX", "C:\\BOX\r\n"},
      {"/C cd c:", "\\BOX", "C:\\BOX\r\n"},
      {"/C chdir gone", "\\BOX", "Invalid directory\r\n"},
      {"/C cd mail\\00001200.MES", "\\BOX", "Invalid directory\r\n"},
      {"/C cd a+b", "\\BOX", "Invalid directory\r\n"},
      {"/C cd Q:\\", "\\BOX", "Invalid directory\r\n"},
      {"/C cd Q:", "\\BOX", "Invalid drive specification\r\n"},
  };
  for (const CdCase& c : cases) {
    // A cd stays in force after the interpreter ends, so each case has to be put back in \BOX.
    // Otherwise "cd mail" after "cd.." would start from the root and fail.
    machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
    EXPECT_EQ(run(c.tail), c.out) << c.tail;
    // Checked for failing cases too: an invalid directory must leave the old one in place.
    EXPECT_EQ(machine.session().directory('C'), c.directory) << c.tail;
  }
}

TEST_F(InterpreterTest, CdOnAnotherDriveKeepsTheCurrentDrive) {
  machine.fs.add_folder("/d/X");
  // Drive D has to be mapped to a host folder first; the fixture sets up nothing on it.
  machine.edit_session([](dos::Session& s) { s.drives['D'] = "/d"; });
  run("/C cd D:\\X");
  // Each drive has its own directory. Changing that of D leaves C current, and "cd D:" then
  // reports the directory without moving anywhere.
  EXPECT_EQ(machine.session().current_drive, 'C');
  EXPECT_EQ(machine.session().directory('D'), "\\X");
  EXPECT_EQ(run("/C cd D:"), "D:\\X\r\n");
}

// Odd tails each end in their one message or listing, make no file, leave
// none open, and only a cd moves the current directory.
TEST_F(InterpreterTest, OddTails) {
  // Shared by the root and \BOX, which hold one folder each: it counts as a file of 0 bytes.
  const std::string one_folder =
      "        1 file(s)              0 bytes\r\n"
      "                      12,345,678 bytes free\r\n";
  // Folders are added without a time and are listed with the date of time 0, 01-01-70 12:00a.
  const std::string root =
      header("C:\\") + "BOX          <DIR>         01-01-70  12:00a\r\n" + one_folder;
  const std::string box =
      header("C:\\BOX") + "MAIL         <DIR>         01-01-70  12:00a\r\n" + one_folder;
  const struct {
    std::string tail;
    std::string out;
    // The default stands for "unchanged"; only the cases that do move, the two cd lines ending in
    // the root, name another directory.
    std::string directory = "\\BOX";  // of drive C afterwards
  } cases[] = {
      {"/C >", ""},  // no command, so no file to open either
      {"/C >>", ""},
      {"/C dir >", "File creation error\r\n"},
      {"/C dir *.*>>", "File creation error\r\n"},
      {"/Cdir>>>", "File creation error\r\n"},
      {"/C dir /", "Invalid switch - /\r\n"},
      {"/C :", "Bad command or file name\r\n"},
      {"/C dir \\\\\\", root},
      {"/C dir mail\\..\\..\\..", root},
      {"/C dir ***.???", box},
      {"/C dir .\\.\\", box},
      {"/C dir :", "File not found\r\n"},
      {"/C dir a.b.c", "File not found\r\n"},
      {"/C dir ...", "File not found\r\n"},
      {"/C dir " + std::string(119, 'A'), header("C:\\BOX") + "File not found\r\n"},
      {"/C\t\tdir\t/b", "MAIL\r\n"},
      {"/C cd ..\\..\\..\\..", "", "\\"},
      {"/C cd /", "", "\\"},
      {"/C cd \x01", "Invalid directory\r\n"},
      {"/C cd " + std::string(60, 'A') + "\\" + std::string(59, 'B'), "Invalid directory\r\n"},
  };
  // Taken once before the loop, so a file made by any case shows up as a difference.
  const std::vector<std::string> paths = machine.fs.paths();
  for (const auto& c : cases) {
    machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
    EXPECT_EQ(run(c.tail), c.out) << c.tail;
    EXPECT_EQ(machine.session().directory('C'), c.directory) << c.tail;
    EXPECT_EQ(machine.fs.paths(), paths) << c.tail;
    // Also covers the tails that end in an error, where a file opened for redirection could be
    // left behind.
    EXPECT_EQ(machine.fs.open_files(), 0) << c.tail;
  }
}

}  // namespace
}  // namespace command

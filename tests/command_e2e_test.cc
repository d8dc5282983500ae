/*
 * Runs dosrun and the command interpreter as whole programs on a small box and checks their
 * output, their exit status and what they leave on disk. The fixture makes a new box for each
 * test, and its run() keeps the caller's session, interpreter and time zone out of the results.
 * Several tests first call dosrun with no program, which only prepares the session, and then look
 * at how later runs read, change or refuse its state file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

namespace fs = std::filesystem;

constexpr long kEvening = 1'797'807'300;  // 2026-12-20 22:55 UTC

// Splits at `end` and drops it. A final `end` adds no empty piece, so "a\nb\n" gives two lines, as
// does "a\nb"; blank lines in between are kept, which the fixed indexes into a listing depend on.
std::vector<std::string> lines(const std::string& text, const std::string& end) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    out.push_back(text.substr(start, stop - start));
    start = stop + end.size();
  }
  return out;
}

// One line on standard error that names the file.
void expect_one_line_naming(const e2e::Result& r, const std::string& file) {
  EXPECT_NE(r.status, 0);
  // A second line would fail as well: the message must be exactly one line, whichever program
  // wrote it.
  EXPECT_EQ(lines(r.err, "\n").size(), 1u) << r.err;
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
}

class CommandE2eTest : public ::testing::Test {
 protected:
  // The sizes 1234, 9 and 0 bytes come back in the listing test, as do the names. One name is in
  // lower case and one does not fit the 8.3 form, to see how the listing treats each.
  CommandE2eTest() {
    box.write_message(1203, std::string(1234, 'x'));
    box.write_message(1200, "From: a\r\n");
    box.drive().write("BOX/mail/00001201.mes", "");
    box.drive().write("BOX/mail/a much longer name.mes", "x");
    for (const char* name : {"00001203.MES", "00001200.MES", "00001201.mes"}) {
      const std::string path = box.drive() / ("BOX/mail/" + std::string(name));
      // Access and modification time are both set, since the listing prints a file's time and a
      // fresh file would show the moment of the test.
      const utimbuf times{kEvening, kEvening};
      utime(path.c_str(), &times);
    }
  }

  // The tests own the environment: no session or interpreter of the caller,
  // and UTC, so that file times read the same everywhere.
  e2e::Result run(const std::string& program, const std::vector<std::string>& arguments,
                  std::map<std::string, std::optional<std::string>> env = {}) {
    // emplace adds a key only when it is absent, so a value the test passes in `env` wins over
    // these defaults.
    env.emplace("PKTBX_SESSION", std::nullopt);
    env.emplace("COMSPEC", std::nullopt);
    env.emplace("TZ", "UTC");
    return e2e::run(program, arguments, {.cwd = box.drive().path(), .env = env});
  }

  std::string drive() const { return "C=" + box.drive().path(); }
  const std::string& session() const { return box.session(); }
  std::string state() const { return box.state_file(); }

  e2e::Box box;
};

TEST_F(CommandE2eTest, ListingOfTheMailStoreInAPrivateSession) {
  const e2e::TempDir tmp;
  // Without --session dosrun makes a session of its own. TMPDIR points at an empty folder, so that
  // anything left of that session can be seen at the end.
  const e2e::Result r =
      run("dosrun",
          {"--drive", drive(), "--cd", "C:\\BOX", "command", "/C dir mail\\*.mes /on>lijst.sqf"},
          {{"TMPDIR", tmp.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> listing = lines(box.drive().read("BOX/lijst.sqf"), "\r\n");
  std::vector<std::string> mes;
  for (const std::string& line : listing) {
    // The name takes columns 0 to 7 and the extension 9 to 11. The length is checked first because
    // substr throws when it starts beyond the end of a short line.
    if (line.size() >= 12 && line.substr(9, 3) == "MES") mes.push_back(line);
  }
  // The names come in order, and 00001201.mes appears in capitals although the disk has it in
  // lower case.
  EXPECT_EQ(mes, (std::vector<std::string>{
                     "00001200 MES             9 12-20-26  10:55p",
                     "00001201 MES             0 12-20-26  10:55p",
                     "00001203 MES         1,234 12-20-26  10:55p",
                 }));
  // This must stop the test when it fails, since the next lines index into the listing.
  ASSERT_EQ(listing.size(), 10u);
  EXPECT_EQ(listing[3], " Directory of C:\\BOX\\MAIL");
  // 1234 + 9 + 0 = 1243 bytes in three files: the long name is neither listed nor counted.
  EXPECT_EQ(listing[8], "        3 file(s)          1,243 bytes");
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "the private session was left behind";
}

TEST_F(CommandE2eTest, ChildCdMovesTheSession) {
  ASSERT_EQ(
      run("dosrun", {"--session", session(), "--drive", drive(), "--cd", "C:\\box\\MAIL"}).status,
      0);
  // The directory was given as C:\box\MAIL and is reported in capitals, as the folder on the drive
  // is named.
  EXPECT_EQ(run("dosrun", {"--session", session(), "--where"}).out, "C:\\BOX\\MAIL\n");
  const e2e::Result cd = run("dosrun", {"--session", session(), "command", "/C cd\\"});
  ASSERT_EQ(cd.status, 0) << cd.err;
  // The `cd` ran in a process of its own, so the new directory can reach this later run only
  // through the session. --where ends its line with a bare LF, the interpreter with CR LF.
  EXPECT_EQ(run("dosrun", {"--session", session(), "--where"}).out, "C:\\\n");
  // The interpreter alone, in the session PKTBX_SESSION names.
  EXPECT_EQ(run("command", {"/C cd"}, {{"PKTBX_SESSION", session()}}).out, "C:\\\r\n");
}

// The state file as it stands on the disk.
struct StateFile {
  // A save that replaces the file gives it another inode, which shows even when time and text
  // happen to agree.
  ino_t inode = 0;
  timespec modified{};
  std::string text;
};

StateFile state_file(const e2e::Box& box) {
  struct stat st {};
  EXPECT_EQ(::stat(box.state_file().c_str(), &st), 0);
  return {st.st_ino, st.st_mtim, box.state()};
}

// A run that moves nothing and shows nothing on the screen leaves the state
// file as it was: the same file (a save replaces it by another), with its
// old time and text.
TEST_F(CommandE2eTest, ARunThatChangesNothingLeavesTheSessionFileAlone) {
  ASSERT_EQ(run("dosrun", {"--session", session(), "--drive", drive(), "--cd", "C:\\BOX"}).status,
            0);
  // Back-dated, so that a rewrite shows however coarse the clock of the disk.
  const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, state().c_str(), long_ago, 0), 0);
  // Taken after the back-dating, so the old time is part of what has to survive.
  const StateFile before = state_file(box);
  const std::vector<std::string> session_files = e2e::names_in(session());

  struct Case {
    const char* command;
    std::string shows;  // part of standard output
  };
  const Case cases[] = {
      {"/C cd", "C:\\BOX\r\n"},
      {"/C cd \\BOX", ""},
      {"/C cd \\GONE", e2e::crlf(e2e::kInvalidDirectory)},
      {"/C dir mail", " Directory of C:\\BOX\\MAIL\r\n"},
      {"/C dir mail\\*.mes /on>lijst.sqf", ""},
      {"/C frobnicate", e2e::crlf(e2e::kBadCommand)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const e2e::Result r = run("command", {c.command}, {{"PKTBX_SESSION", session()}});
    // The status stays 0 even for a missing directory or an unknown command: the interpreter
    // reports those on standard output, not through its status or standard error.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    const StateFile after = state_file(box);
    EXPECT_EQ(after.inode, before.inode) << "the state file was replaced";
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    EXPECT_EQ(after.text, before.text);
    // No file may be added to the session folder or taken from it either, such as a temporary one
    // left by a save.
    EXPECT_EQ(e2e::names_in(session()), session_files);
  }
  // Shows that the redirected case did its work on the drive, so the unchanged session is not the
  // result of a run that did nothing.
  EXPECT_TRUE(box.drive().exists("BOX/lijst.sqf")) << "the listing was not written";
}

TEST_F(CommandE2eTest, UntrustworthySessionFiles) {
  ASSERT_EQ(run("dosrun", {"--session", session(), "--drive", drive()}).status, 0);
  const std::string good = box.state();
  const std::string drive_line = "DRIVE C " + box.drive().path() + "\n";
  // The erase and replace below use this position, and both throw when the line is not found.
  ASSERT_NE(good.find(drive_line), std::string::npos) << good;
  std::string without_drives = good;
  without_drives.erase(good.find(drive_line), drive_line.size());
  std::string missing_folder = good;
  missing_folder.replace(good.find(drive_line), drive_line.size(),
                         "DRIVE C " + (box.drive() / "gone") + "\n");
  // Four kinds of damage: no drive at all, a file cut off halfway, bytes that are no state file,
  // and a well-formed line whose folder does not exist.
  const std::vector<std::string> bad = {without_drives, good.substr(0, good.size() / 2),
                                        "garbage\x01\xff\n", missing_folder};
  for (const std::string& text : bad) {
    box.write_state(text);
    expect_one_line_naming(run("dosrun", {"--session", session(), "--where"}), state());
    const e2e::Result r = run("dosrun", {"--session", session(), "command", "/C cd"});
    expect_one_line_naming(r, state());
    // dosrun must fail with exactly 2; for the interpreter alone any status but 0 will do.
    EXPECT_EQ(r.status, 2);
    expect_one_line_naming(run("command", {"/C cd"}, {{"PKTBX_SESSION", session()}}), state());
  }
}

TEST_F(CommandE2eTest, ScreenShowsWhatAProgramWrote) {
  const e2e::TempDir sample_drive;
  e2e::copy_sample_box(sample_drive);
  const e2e::Result r = run("dosrun", {"--session", session(), "--drive",
                                       "C=" + sample_drive.path(), "--cd", "C:\\BOX", "mbxlist"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> screen =
      lines(run("dosrun", {"--session", session(), "--screen"}).out, "\n");
  // One line per screen row, blank ones included, so a row counted from 1 is found at its number
  // less one.
  ASSERT_EQ(screen.size(), 25u);
  const e2e::ScreenText& wait = e2e::kPleaseWait;
  EXPECT_EQ(screen[e2e::kBanner.row - 1], e2e::screen_row(e2e::kBanner));
  EXPECT_EQ(screen[wait.row - 1], e2e::screen_row(wait));
  const std::vector<std::string> attrs =
      lines(run("dosrun", {"--session", session(), "--screen", "--attrs"}).out, "\n");
  // With --attrs each row gives two lines, its text and then its attributes. Row 3, for instance,
  // is at indexes 4 and 5.
  ASSERT_EQ(attrs.size(), 50u);
  const std::string& wait_row = screen[wait.row - 1];
  // Plain --screen cuts trailing blanks but --attrs does not, so the row is padded to 80 before
  // comparing.
  EXPECT_EQ(attrs[2 * (wait.row - 1)], wait_row + std::string(80 - wait_row.size(), ' '));
  // Blinking light grey, and the plain cells on either side.
  std::string blinking;
  for (std::size_t i = 0; i < wait.text.size(); ++i) blinking += "87";
  // A cell takes two hex digits, and the column counts from 1. The cut starts one cell before the
  // text and ends one after it: for 5 letters at column 10 it begins at 2 * 8 = 16 and takes 14
  // digits, "07", five times "87" and "07".
  EXPECT_EQ(attrs[2 * (wait.row - 1) + 1].substr(2 * (wait.column - 2), 2 * wait.text.size() + 4),
            "07" + blinking + "07");
}

TEST_F(CommandE2eTest, ProgramsAndTheirStatus) {
  const std::string sh = "/bin/sh";
  const e2e::Result env = run("dosrun", {"--session", session(), sh, "-c",
                                         "echo \"$COMSPEC\"; echo \"$PKTBX_SESSION\"; exit 3"});
  EXPECT_EQ(env.status, 3) << env.err;
  // run() removed both variables from the environment, so the values the shell prints were set by
  // dosrun.
  EXPECT_EQ(env.out, e2e::bin_dir() + "/command\n" + session() + "\n");
  // An interpreter the caller names is passed on and not replaced by dosrun's own.
  EXPECT_EQ(run("dosrun", {sh, "-c", "echo \"$COMSPEC\""}, {{"COMSPEC", "C:\\CMD.EXE"}}).out,
            "C:\\CMD.EXE\n");
  // SIGTERM is 15, so a program it ends is reported as 143, the way a shell does.
  EXPECT_EQ(run("dosrun", {sh, "-c", "kill -TERM $$"}).status, 128 + 15);

  const e2e::Result missing = run("dosrun", {"no-such-program"});
  // 127 is also what a shell gives for a command it cannot find.
  EXPECT_EQ(missing.status, 127);
  EXPECT_EQ(lines(missing.err, "\n").size(), 1u) << missing.err;
}

TEST_F(CommandE2eTest, BadCommandLinesChangeNothing) {
  ASSERT_EQ(run("dosrun", {"--session", session(), "--drive", drive(), "--cd", "C:\\BOX"}).status,
            0);
  const std::string before = box.state();
  struct Case {
    std::vector<std::string> arguments;
    std::size_t error_lines;
  };
  // A wrong use of the options gives two lines of error, a wrong value one. In the third case `/`
  // binds before `+`, so the path is joined first and "C=" is put in front of it.
  const Case cases[] = {
      {{"--bogus"}, 2},
      {{"--screen"}, 2},  // no session to show
      {{"--drive", "C=" + box.drive() / "nothing-here"}, 1},
      {{"--drive", "CC=" + box.drive().path()}, 1},
      {{"--cd", "C:\\BOX\\GONE"}, 1},
      {{"--cd", "Q:\\"}, 1},
      {{"--cd", "\\BOX"}, 1},
      {{"--mode", "132x60"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The other cases run against the prepared session, where a change saved before the error was
    // noticed would show in the comparison at the end.
    if (c.arguments.front() != "--screen")
      arguments.insert(arguments.begin(), {"--session", session()});
    const e2e::Result r = run("dosrun", arguments);
    EXPECT_EQ(r.status, 2) << c.arguments.front();
    const std::vector<std::string> err = lines(r.err, "\n");
    EXPECT_EQ(err.size(), c.error_lines) << r.err;
    EXPECT_TRUE(r.err.starts_with("dosrun: ")) << r.err;
  }
  // Compared once after all the cases, so a failure here does not tell which of them changed the
  // file.
  EXPECT_EQ(box.state(), before);
  EXPECT_EQ(run("dosrun", {"--session", session(), "--where"}).out, "C:\\BOX\n");
}

}  // namespace

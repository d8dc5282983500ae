/*
 * Runs posix_main inside the test process with small programs and checks its exit status, its
 * standard error, what the program saw and the session file left behind. Variables set before a
 * run choose the session, the temporary folder and the depth. run_main then builds the arguments,
 * clears the global seen and calls posix_main, whose program fills seen in; the next run clears it
 * again, so a test looks at it before starting another.
 */
#include "dos/posix/program_main.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dos/error.h"
#include "dos/posix/drive_lock.h"
#include "dos/posix/session_folder.h"
#include "dos/posix/testing.h"
#include "dos/session.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// What the last program run by posix_main saw (a plain function has no
// captures to report through).
struct Seen {
  // Stays 0 when posix_main gives up before it reaches the program.
  int runs = 0;
  std::string directory;
  std::string tail;
  // The entries in TMPDIR while the program runs; -1 when TMPDIR is not set.
  int private_folders = -1;
  int code = 0;
  std::string state;  // the session file as the program saw it last
};
Seen seen;

void look_around(Dos& dos) {
  ++seen.runs;
  seen.directory = dos.current_directory('C');
  seen.tail = dos.command_tail();
  if (const char* tmpdir = std::getenv("TMPDIR")) {
    seen.private_folders =
        static_cast<int>(std::distance(fs::directory_iterator(tmpdir), fs::directory_iterator()));
  }
}

// Looks before it moves, so seen.directory is the directory the program started in.
void go_to_root(Dos& dos) {
  look_around(dos);
  dos.change_directory("\\");
}

// Starts a program; seen.code is the DOS error it got, 0 for none.
void start_true(Dos& dos) {
  ++seen.runs;
  try {
    // Makes a change the session file does not have yet, so the file shows afterwards whether
    // execute got as far as saving it for the child.
    dos.change_directory("\\");
    dos.execute("/bin/true", "");
  } catch (const Error& e) {
    seen.code = e.code;
  }
  // Read while the program still runs, before the save in finish() could hide the difference.
  // PKTBX_SESSION must be set here, as a null from getenv cannot become a string.
  std::ifstream state(std::string(std::getenv("PKTBX_SESSION")) + "/state");
  seen.state.assign(std::istreambuf_iterator<char>(state), std::istreambuf_iterator<char>());
}

// Whether another process finds the drive folder locked meanwhile.
void look_for_the_lock(Dos& dos) {
  ++seen.runs;
  const std::string folder = dos.session().drives.at('C');
  // 1 when the child process was refused the lock, 0 when it got it.
  seen.code = in_child(
      [&] { return DriveLock().lock({folder}, std::chrono::steady_clock::now()) ? 0 : 1; });
}

void fail_with_dos_error(Dos&) { throw Error{kAccessDenied}; }
void fail_with_exception(Dos&) { throw std::runtime_error("broken"); }

int run_main(void (*program)(Dos&), std::string* err = nullptr) {
  // The folders before the last slash must not show up in messages, which start with "mbxtest: ";
  // the other two words make the tail "12 34".
  std::vector<std::string> words = {"/some/where/mbxtest", "12", "34"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The list ends in a null as for a real main, but the count passed on leaves it out.
  argv.push_back(nullptr);
  seen = Seen{};
  ::testing::internal::CaptureStderr();
  const int status = posix_main(static_cast<int>(words.size()), argv.data(), program);
  // Reached even when the program throws, since posix_main turns every exception into a status;
  // the capture has to end before another can begin.
  const std::string captured = ::testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = captured;
  return status;
}

TEST(PosixMain, WithoutASessionAProgramGetsAPrivateOneInTheWorkingDirectory) {
  const TempFolder tmp;
  const ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  // Set but empty counts as no session named.
  const ScopedVariable session("PKTBX_SESSION", "");
  const WorkingDirectory cwd("/dev");
  std::string err;
  EXPECT_EQ(run_main(look_around, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.directory, "C:\\DEV");
  EXPECT_EQ(seen.tail, "12 34");
  // One folder exists in TMPDIR during the run and none after it: the private session is removed
  // before posix_main returns.
  EXPECT_EQ(seen.private_folders, 1);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(PosixMain, ANamedSessionKeepsTheProgramsChanges) {
  const TempFolder dir;
  fs::create_directories(dir / "drive/BOX");
  Session start = initial_private_session("/BOX");
  start.drives['C'] = dir / "drive";
  PosixSessionStore(dir / "session").write(format_session(start));
  const ScopedVariable session("PKTBX_SESSION", (dir / "session").c_str());

  EXPECT_EQ(run_main(go_to_root), 0);
  EXPECT_EQ(seen.directory, "C:\\BOX");
  // A fresh store reads the file again, so the root directory found here can only have come from
  // what the run saved.
  PosixSessionStore store(dir / "session");
  EXPECT_EQ(parse_session(store.read().value(), "state").directory('C'), "\\");
}

TEST(PosixMain, FailuresAreOneLineOnStandardErrorAndStatusOne) {
  const TempFolder dir;
  {
    // A session that has no state yet is not one to run in.
    const ScopedVariable session("PKTBX_SESSION", (dir / "empty").c_str());
    std::string err;
    EXPECT_EQ(run_main(look_around, &err), 1);
    EXPECT_EQ(seen.runs, 0);
    EXPECT_TRUE(err.starts_with("mbxtest: " + (dir / "empty/state"))) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
  }
  const TempFolder tmp;
  const ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  const ScopedVariable session("PKTBX_SESSION", nullptr);
  for (const auto program : {fail_with_dos_error, fail_with_exception}) {
    std::string err;
    EXPECT_EQ(run_main(program, &err), 1);
    EXPECT_TRUE(err.starts_with("mbxtest: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The private folder goes away even when an exception ends the program.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

class NamedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "drive/BOX");
    Session start = initial_private_session("/BOX");
    start.drives['C'] = dir_ / "drive";
    PosixSessionStore(session_).write(format_session(start));
  }
  std::string state() const { return dir_.read("session/state"); }

  // The order matters: session_ is built from dir_ and variable_ from session_, and on the way out
  // the variable is restored before the folder is removed.
  TempFolder dir_;
  std::string session_ = dir_ / "session";
  ScopedVariable variable_{"PKTBX_SESSION", session_.c_str()};
};

TEST_F(NamedSession, TheDriveFolderIsLockedWhileTheProgramRuns) {
  EXPECT_EQ(run_main(look_for_the_lock), 0);
  EXPECT_EQ(seen.code, 1);
  // The lock ended with posix_main, so the same folder can be locked again.
  EXPECT_TRUE(DriveLock().lock({dir_ / "drive"}, std::chrono::steady_clock::now()));
}

TEST_F(NamedSession, TheEighthProgramDeepStartsNoOther) {
  const std::string before = state();
  // Depth 7 may still start a child, which runs at 8; a program at 8 may not. The int{} gives both
  // pairs the same type, which the list needs.
  for (const auto& [depth, code] : {std::pair{"7", 0}, std::pair{"8", int{kInsufficientMemory}}}) {
    const ScopedVariable nesting("PKTBX_DEPTH", depth);
    // The run at depth 7 leaves the root directory in the file. Without this reset, the run at 8
    // would start from that state and never match before.
    PosixSessionStore(session_).write(before);
    // 0 at both depths, because start_true catches the refusal itself.
    EXPECT_EQ(run_main(start_true), 0);
    EXPECT_EQ(seen.code, code) << depth;
    // Refused before the change of directory was saved for the child.
    EXPECT_EQ(seen.state == before, code != 0) << depth;
  }
}

// Write permission for the group alone is enough to refuse the session, before the program runs.
TEST_F(NamedSession, ASessionOthersMayWriteRunsNothing) {
  ::chmod((dir_ / "session/state").c_str(), 0664);
  std::string err;
  EXPECT_EQ(run_main(look_around, &err), 1);
  EXPECT_EQ(seen.runs, 0);
  EXPECT_EQ(err, "mbxtest: " + (dir_ / "session/state") + ": is writable by others (mode 0664)\n");
}

}  // namespace
}  // namespace dos

/*
 * Calls posix_main in this process with small programs and checks its exit status, its standard
 * error and what the program found. The programs report through the global seen, which run_main
 * clears before each run, so results must be read before the next one. Environment variables
 * choose between a private and a named session, and the scoped helpers restore them when a test
 * ends.
 */
#include "dos/posix_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/posix_session.h"
#include "dos/posix_testing.h"
#include "dos/session.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// What the last program run by posix_main saw (a plain function has no
// captures to report through).
struct Seen {
  int runs = 0;
  std::string directory;
  std::string tail;
  // Stays -1 when the program did not run or TMPDIR is not set, which differs from a count of 0.
  int private_folders = -1;
};
Seen seen;

void look_around(Dos& dos) {
  ++seen.runs;
  seen.directory = dos.current_directory('C');
  seen.tail = dos.command_tail();
  // Counted while the program runs, since a private session's folder is gone once posix_main
  // returns.
  if (const char* tmpdir = std::getenv("TMPDIR")) {
    seen.private_folders =
        static_cast<int>(std::distance(fs::directory_iterator(tmpdir), fs::directory_iterator()));
  }
}

// Looks before it moves, so seen holds the starting directory and the change shows only in the
// stored session.
void go_to_root(Dos& dos) {
  look_around(dos);
  dos.change_directory("\\");
}

void fail_with_dos_error(Dos&) { throw Error{kAccessDenied}; }
void fail_with_exception(Dos&) { throw std::runtime_error("broken"); }

int run_main(void (*program)(Dos&), std::string* err = nullptr) {
  std::vector<std::string> words = {"/some/where/mbxtest", "12", "34"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The list ends with a null pointer as main's does; the count passed below comes from words and
  // leaves it out.
  argv.push_back(nullptr);
  seen = Seen{};
  ::testing::internal::CaptureStderr();
  const int status = posix_main(static_cast<int>(words.size()), argv.data(), program);
  const std::string captured = ::testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = captured;
  return status;
}

TEST(PosixMain, WithoutASessionAProgramGetsAPrivateOneInTheWorkingDirectory) {
  const TempFolder tmp;
  // TMPDIR names a new, empty folder, so one entry during the run and none afterwards are the
  // session's own.
  const ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  const ScopedVariable session("PKTBX_SESSION", "");
  const WorkingDirectory cwd("/dev");
  std::string err;
  EXPECT_EQ(run_main(look_around, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.directory, "C:\\DEV");
  EXPECT_EQ(seen.tail, "12 34");
  EXPECT_EQ(seen.private_folders, 1);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(PosixMain, ANamedSessionKeepsTheProgramsChanges) {
  const TempFolder dir;
  fs::create_directories(dir / "drive/BOX");
  Session start = initial_private_session("/BOX");
  start.drives['C'] = dir / "drive";
  // The state must be stored before the run, because a named session without one is refused.
  PosixSessionStore(dir / "session").write(format_session(start));
  const ScopedVariable session("PKTBX_SESSION", (dir / "session").c_str());

  EXPECT_EQ(run_main(go_to_root), 0);
  EXPECT_EQ(seen.directory, "C:\\BOX");
  // A new store reads the state back from disk, so the change of directory must have been saved.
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
    // The program was not started at all: the failure came before it.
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
    // The private session's folder must go even when the program ends by throwing.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

}  // namespace
}  // namespace dos

/*
 * Runs PosixHost against real folders and descriptors. One test takes a program through Dos, from
 * its session's directory to finish(), and tells by the state file's inode whether the session was
 * written. The other swaps descriptor 1 for a terminal and then a pipe while hosts are built, and
 * looks whether the platform got a mirror.
 */
#include "dos/posix/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "dos/dos.h"
#include "dos/posix/session_folder.h"
#include "dos/posix/testing.h"
#include "dos/session.h"
#include "dos/string_session_store.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// Reads in pieces of up to 64 bytes until a read gives zero.
std::string read_all(File file) {
  std::string out;
  char buffer[64];
  while (const std::size_t n = file.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

// The state file is replaced by rename, so a write gives it another inode;
// the open descriptor keeps the old inode from being used again meanwhile.
class StateFile {
 public:
  // Must be built after the state is written and before the run under test, as it holds the file
  // found at the path now.
  explicit StateFile(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY)) {}
  ~StateFile() { ::close(fd_); }
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;
  bool replaced() const {
    struct stat held {};
    struct stat now {};
    // A failed call counts as replaced, so a state file that is missing or could not be opened
    // never passes for an unchanged one.
    return ::fstat(fd_, &held) != 0 || ::stat(path_.c_str(), &now) != 0 ||
           held.st_ino != now.st_ino || held.st_dev != now.st_dev;
  }

 private:
  std::string path_;
  int fd_;
};

TEST(PosixHost, RunsAProgramOnTheDiskAndLeavesAnUnchangedSessionAlone) {
  const TempFolder dir;
  fs::create_directories(dir / "drive/Box");
  dir.write("drive/Box/in.txt", "hello");
  Session start = initial_private_session("/Box");
  start.drives['C'] = dir / "drive";
  PosixSessionStore store(dir / "session");
  store.write(format_session(start));
  {
    const StateFile state(store.file());
    const std::map<std::string, std::string> variables{{"COMSPEC", "C:\\COMMAND.COM"}};
    PosixHost host(store, Environment(variables), {"12", "34"});
    Dos dos(host.platform());
    EXPECT_EQ(dos.environment("COMSPEC"), "C:\\COMMAND.COM");
    EXPECT_EQ(dos.command_tail(), "12 34");
    // The file on disk is in.txt: the lookup ignores case and starts in the session's directory,
    // \Box.
    EXPECT_EQ(read_all(dos.open("IN.TXT", OpenMode::read)), "hello");
    dos.open("Out.Txt", OpenMode::write).write("made");
    // Both in.txt and the new Out.Txt match.
    EXPECT_EQ(dos.find("*.TXT").size(), 2u);
    dos.change_directory("\\");
    dos.change_directory("box");  // back where it started
    dos.finish();
    EXPECT_EQ(dir.read("drive/Box/Out.Txt"), "made");
    // The directory was changed twice but ends as it began, so finish() has nothing to save.
    EXPECT_FALSE(state.replaced());
  }
  // A change is saved: the state is a new file.
  const StateFile state(store.file());
  PosixHost host(store);
  Dos dos(host.platform());
  dos.change_directory("\\");
  dos.finish();
  EXPECT_TRUE(state.replaced());
  EXPECT_EQ(parse_session(store.read().value(), store.file()).directory('C'), "\\");
}

TEST(PosixHost, MirrorsTheScreenOnlyWhenAskedAndStandardOutputIsATerminal) {
  StringSessionStore store;
  const Terminal terminal;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Each flag starts at the value its check rejects, so one left unset fails the test.
  bool on_terminal = false;
  bool unasked = true;
  bool on_pipe = true;
  // Nothing may print while standard output is elsewhere: the checks come after.
  std::fflush(stdout);
  {
    const ReplacedDescriptor out(1, terminal.slave());
    // The temporary host lasts to the end of this statement, so its mirror is compared before it
    // goes.
    on_terminal = PosixHost(store, {}, {}, true).platform().mirror != nullptr;
    unasked = PosixHost(store).platform().mirror != nullptr;
  }
  {
    const ReplacedDescriptor out(1, pipe_ends[1]);
    on_pipe = PosixHost(store, {}, {}, true).platform().mirror != nullptr;
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_TRUE(on_terminal);
  EXPECT_FALSE(unasked);
  EXPECT_FALSE(on_pipe);
}

}  // namespace
}  // namespace dos

/*
 * Checks session state on a real file system: PosixSessionStore reads, replaces and locks a state
 * file, while PrivateSession and ChosenSession settle which folder the store uses and whether it
 * outlives them. Locks are tried from forked children, because what matters is how they look to
 * another process. The tests of private folders point TMPDIR at a folder of their own, so that
 * anything left behind shows.
 */
#include "dos/posix_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/posix_fs.h"
#include "dos/posix_testing.h"
#include "dos/session.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

TEST(PosixSessionStore, WritesReplaceTheStateWithPrivateFiles) {
  const TempFolder dir;
  const std::string folder = dir / "session";
  PosixSessionStore store(folder);
  EXPECT_EQ(mode_of(folder), 0700);
  EXPECT_EQ(store.name(), folder);
  EXPECT_EQ(store.file(), folder + "/state");
  // No state yet is nullopt, which callers can tell from the empty state written further down.
  EXPECT_EQ(store.read(), std::nullopt);

  store.write("first\n");
  EXPECT_EQ(store.read(), "first\n");
  // A long state followed by an empty one shows that a write replaces the old content and leaves
  // no tail of it.
  store.write(std::string(100'000, 'x'));
  EXPECT_EQ(store.read(), std::string(100'000, 'x'));
  store.write("");
  EXPECT_EQ(store.read(), "");
  // The lock file has to exist after this pair, since its mode and the folder listing are checked
  // below.
  store.lock();
  store.unlock();

  EXPECT_EQ(mode_of(folder + "/state"), 0600);
  EXPECT_EQ(mode_of(folder + "/lock"), 0600);
  std::vector<std::string> names = PosixFs().names(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lock", "state"}));  // no temporary file left

  // A second store on an existing folder sees the same state.
  PosixSessionStore again(folder);
  EXPECT_EQ(again.read(), "");
}

TEST(PosixSessionStore, AFolderThatCannotBeMadeIsASessionError) {
  const TempFolder dir;
  dir.write("file", "x");
  // The first folder lacks its parent, which the store does not make either; the second name is
  // taken by a plain file.
  for (const std::string& folder : {dir / "none/session", dir / "file"}) {
    try {
      PosixSessionStore store(folder);
      ADD_FAILURE() << folder;
    } catch (const SessionError& e) {
      // The message has to name the folder and stay on one line.
      EXPECT_NE(e.message.find(folder), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "none"));

  // Without create, a missing folder reads as a missing state and stays missing.
  PosixSessionStore named(dir / "absent", false);
  EXPECT_EQ(named.read(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Whether another process could take the session's lock right now.
bool lock_is_free(const std::string& folder) {
  // The child opens the lock file itself, because flock belongs to the open file and an inherited
  // descriptor would share the lock. LOCK_NB makes a held lock fail at once instead of waiting. A
  // lock file that cannot be opened also counts as not free.
  return in_child([&] {
           const int fd = ::open((folder + "/lock").c_str(), O_RDWR);
           return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
         }) == 0;
}

TEST(PosixSessionStore, LockIsReentrantAndHeldAgainstOtherProcesses) {
  const TempFolder dir;
  PosixSessionStore store(dir.path());
  store.lock();
  store.lock();
  EXPECT_FALSE(lock_is_free(dir.path()));
  store.unlock();
  // Two locks need two unlocks, so after the first one the lock is still held.
  EXPECT_FALSE(lock_is_free(dir.path()));
  store.unlock();
  EXPECT_TRUE(lock_is_free(dir.path()));
  store.unlock();  // one too many does no harm
  // The surplus unlock must not be counted: a depth of -1 would rise only to 0 here and leave the
  // lock untaken.
  store.lock();
  EXPECT_FALSE(lock_is_free(dir.path()));
  store.unlock();
}

// Hides a counter in the directory of drive C, so that a valid session text carries it: 7 becomes
// \N7, and count_of drops the first two characters to get 7 back.
std::string counted_session(int count) {
  Session session = initial_private_session("/");
  session.directories['C'] = "\\N" + std::to_string(count);
  return format_session(session);
}

int count_of(const Session& session) { return std::stoi(session.directory('C').substr(2)); }

TEST(PosixSessionStore, ConcurrentUpdatesAreSerialisedAndReadersSeeWholeStates) {
  const TempFolder dir;
  const std::string folder = dir / "session";
  PosixSessionStore(folder).write(counted_session(0));
  constexpr int kRounds = 150;

  // Stores are made in the children: a lock descriptor shared across fork
  // would be one lock, not two.
  const auto writer = [&] {
    PosixSessionStore store(folder);
    for (int i = 0; i < kRounds; ++i) {
      // Reading and writing back happen under one lock. Otherwise both writers could read 7 and
      // both write 8, and one update would be lost.
      store.lock();
      const Session now = parse_session(store.read().value(), store.file());
      store.write(counted_session(count_of(now) + 1));
      store.unlock();
    }
    return 0;
  };
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      int status = 1;
      // No exception may escape into the child's copy of the test runner, so each becomes an exit
      // status: 2 for a missing state, 3 for a SessionError, 4 for anything else. _exit then skips
      // the destructors of objects copied from the parent.
      try {
        if (i < 2) {
          status = writer();
        } else {
          PosixSessionStore store(folder);
          status = 0;
          // This child reads without the lock, so a half-written or briefly absent state would
          // show here.
          for (int r = 0; r < 2 * kRounds; ++r) {
            const std::optional<std::string> text = store.read();
            if (!text) status = 2;
            if (text) parse_session(*text, store.file());
          }
        }
      } catch (const SessionError&) {
        status = 3;
      } catch (...) {
        status = 4;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  // All children must have ended before the final count is read.
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  PosixSessionStore store(folder);
  // Two writers of 150 rounds each, starting from 0, make 300; a lost update would leave less.
  EXPECT_EQ(count_of(parse_session(store.read().value(), store.file())), 2 * kRounds);
}

// ---- Private sessions

TEST(PrivateSession, StartsInTheHostDirectoryAndLeavesNothingBehind) {
  EXPECT_EQ(initial_private_session("/").directory('C'), "\\");
  EXPECT_EQ(initial_private_session("/srv/Box").directory('C'), "\\srv\\Box");
  // Doubled and trailing slashes vanish, and the case of the letters stays.
  EXPECT_EQ(initial_private_session("/srv//box/").directory('C'), "\\srv\\box");
  const Session fresh = initial_private_session("/srv/box");
  EXPECT_EQ(fresh.drives, (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_EQ(fresh.current_drive, 'C');
  EXPECT_EQ(fresh.screen.mode(), VideoMode::co80x25);

  const TempFolder tmp;
  // Even with a slash at its end, TMPDIR must give a folder directly below tmp.
  const ScopedVariable tmpdir("TMPDIR", (tmp.path() + "/").c_str());
  // A folder every host has, so that the directory can be written out here.
  const WorkingDirectory cwd("/dev");
  Session expected;
  expected.drives['C'] = "/";
  expected.current_drive = 'C';
  expected.directories['C'] = "\\dev";
  std::string folder;
  {
    PrivateSession session;
    folder = session.store().name();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(mode_of(folder), 0700);
    const Session loaded = parse_session(session.store().read().value(), "state");
    EXPECT_EQ(loaded, expected);
    // The session ends with its lock held and its state changed, and the folder must still go.
    session.store().lock();
    session.store().write("changed");
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(PrivateSession, AMissingTemporaryFolderIsASessionError) {
  const ScopedVariable tmpdir("TMPDIR", "/nonexistent-pktbx-folder");
  EXPECT_THROW(PrivateSession(), SessionError);
}

TEST(ChosenSession, NoFolderIsAPrivateSessionAndANamedOneIsMadeOnlyWhenAsked) {
  const TempFolder dir;
  const TempFolder tmp;
  const ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  {
    ChosenSession chosen("");
    EXPECT_EQ(fs::path(chosen.store().name()).parent_path(), fs::path(tmp.path()));
    // A private session has its first state as soon as it is made, unlike the named ones below.
    EXPECT_TRUE(chosen.store().read());
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  {
    ChosenSession chosen(dir / "named");
    EXPECT_EQ(chosen.store().name(), dir / "named");
    // Without the second argument, neither choosing nor reading makes the folder.
    EXPECT_EQ(chosen.store().read(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "named"));
  }
  {
    ChosenSession chosen(dir / "named", true);
    // Asking for the folder makes it but writes no state into it.
    EXPECT_EQ(chosen.store().read(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "named"));
    chosen.store().write("kept");
  }
  // A named session outlives the run that chose it.
  EXPECT_EQ(dir.read("named/state"), "kept");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace dos

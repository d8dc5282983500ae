/*
 * Exercises the session folders against a real file system, each test in a temporary folder of its
 * own. Expectations check what a store returns, and also the modes, names and links it leaves on
 * disk and the exact text of its refusals. The locking tests fork, because a lock held by one
 * process has to be observed from another. Private sessions are steered through the TMPDIR
 * variable, so that their creation and removal can be watched from outside.
 */
#include "dos/posix/session_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/posix/fs.h"
#include "dos/posix/testing.h"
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
  // The folder exists but holds no state yet, which is distinct from the empty state written
  // below: that one reads as "".
  EXPECT_EQ(store.read(), std::nullopt);

  store.write("first\n");
  EXPECT_EQ(store.read(), "first\n");
  store.write(std::string(100'000, 'x'));
  EXPECT_EQ(store.read(), std::string(100'000, 'x'));
  store.write("");
  EXPECT_EQ(store.read(), "");
  // The lock file is made by the first lock(), not by the constructor, and unlock() leaves it
  // there. Without this pair the listing below would hold "state" alone.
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

// Whatever replaces or touches the state file after a read makes the store
// read it again, however little it changed.
TEST(PosixSessionStore, TellsWhetherTheStateIsStillTheOneItRead) {
  const TempFolder dir;
  const std::string folder = dir / "session";
  const std::string state = folder + "/state";
  PosixSessionStore store(folder);
  EXPECT_FALSE(store.unchanged());  // nothing read
  store.write("first\n");
  // write() drops what an earlier read kept, so a store must read its own text back before
  // unchanged() can be true.
  EXPECT_FALSE(store.unchanged());
  ASSERT_EQ(store.read(), "first\n");
  EXPECT_TRUE(store.unchanged());
  // Asking twice shows that the answer uses nothing up: the descriptor and the stat of the last
  // read stay for the next question.
  EXPECT_TRUE(store.unchanged());

  const struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"written by another store", [&] { PosixSessionStore(folder).write("first\n"); }},
      // Within the clock's grain a write in place of the same size may
      // keep the times; this layer never writes in place.
      {"grown in place",
       [&] {
         // Appending keeps the inode and takes the size from 6 to 7 bytes, so the size alone gives
         // the change away even if the times are equal.
         const int fd = ::open(state.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "F", 1), 1);
         ::close(fd);
       }},
      {"its mode changed", [&] { ASSERT_EQ(::chmod(state.c_str(), 0640), 0); }},
      {"removed", [&] { ASSERT_EQ(::unlink(state.c_str()), 0); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Each round starts from a new file, since the change before may have removed the state or
    // left it with another mode. The first change writes the same six bytes again; only the inode
    // and the times can tell, and the inode number cannot be reused while the store holds the old
    // file open.
    PosixSessionStore(folder).write("first\n");
    ASSERT_EQ(store.read(), "first\n");
    ASSERT_TRUE(store.unchanged());
    change.make();
    EXPECT_FALSE(store.unchanged());
  }
  PosixSessionStore(folder).write("first\n");
  ASSERT_EQ(store.read(), "first\n");
  // Nothing happens to the file here. The store merely closes its descriptor, and without one
  // unchanged() answers false before looking at the path.
  store.forget_read();
  EXPECT_FALSE(store.unchanged());
  // Its own write replaces the file it read.
  ASSERT_EQ(store.read(), "first\n");
  store.write("second\n");
  EXPECT_FALSE(store.unchanged());
}

TEST(PosixSessionStore, AFolderThatCannotBeMadeIsASessionError) {
  const TempFolder dir;
  dir.write("file", "x");
  // Two different failures: below "none" mkdir has no parent to work in, while "file" is found by
  // lstat and is not a directory, which is an error because create defaults to true.
  for (const std::string& folder : {dir / "none/session", dir / "file"}) {
    try {
      PosixSessionStore store(folder);
      ADD_FAILURE() << folder;
    } catch (const SessionError& e) {
      EXPECT_NE(e.message.find(folder), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "none"));

  // Without create, a missing folder reads as a missing state and stays missing.
  PosixSessionStore named(dir / "absent", false);
  // The constructor returned early on the missing folder, and opening the state below it then
  // fails with ENOENT, which read() reports as no state.
  EXPECT_EQ(named.read(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

// The one line a refused session gives, or "" when the store reads.
std::string refusal(const std::string& folder) {
  try {
    // The steps cover all the checks: the constructor looks at the folder and at an existing lock,
    // read() at the state, and lock() at the lock file once more after opening it. The first fault
    // met gives the message.
    PosixSessionStore store(folder, false);
    store.read();
    store.lock();
    store.unlock();
    return "";
  } catch (const SessionError& e) {
    return e.message;
  }
}

TEST(PosixSessionStore, ASessionOthersCouldSteerIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> spoil;
    std::string path;  // below the folder; "" for the folder itself
    std::string fault;
  };
  // The modes cover both write bits: 0720 gives writing to the group only, 0622 to the group and
  // to others. Either bit is enough for a refusal.
  const Case cases[] = {
      {"folder 0777", [](const std::string& f) { ::chmod(f.c_str(), 0777); }, "",
       "is writable by others (mode 0777)"},
      {"folder 0720", [](const std::string& f) { ::chmod(f.c_str(), 0720); }, "",
       "is writable by others (mode 0720)"},
      {"state 0666", [](const std::string& f) { ::chmod((f + "/state").c_str(), 0666); }, "/state",
       "is writable by others (mode 0666)"},
      {"lock 0622", [](const std::string& f) { ::chmod((f + "/lock").c_str(), 0622); }, "/lock",
       "is writable by others (mode 0622)"},
      {"state a link",
       [](const std::string& f) {
         // The link leads to the same file, owned by this user with mode 0600, so the refusal can
         // only come from the link itself: O_NOFOLLOW makes the open fail with ELOOP.
         fs::rename(f + "/state", f + "/real");
         fs::create_symlink(f + "/real", f + "/state");
       },
       "/state", "is a symbolic link"},
      {"lock a link",
       [](const std::string& f) {
         fs::remove(f + "/lock");
         fs::create_symlink(f + "/state", f + "/lock");
       },
       "/lock", "is a symbolic link"},
      {"state a FIFO",
       [](const std::string& f) {
         // Opening a FIFO for reading normally waits for a writer. The store opens with
         // O_NONBLOCK, so this case reaches the file type check instead of hanging the test.
         fs::remove(f + "/state");
         ::mkfifo((f + "/state").c_str(), 0600);
       },
       "/state", "is not a plain file"},
  };
  for (const Case& c : cases) {
    const TempFolder dir;
    const std::string folder = dir / "session";
    {
      PosixSessionStore store(folder);
      store.write("text");
      store.lock();
      store.unlock();
    }
    // The session must be accepted before it is spoiled, or the refusal below could have another
    // cause.
    ASSERT_EQ(refusal(folder), "") << c.what;
    c.spoil(folder);
    EXPECT_EQ(refusal(folder), folder + c.path + ": " + c.fault) << c.what;
  }

  // A folder reached through a link is refused as well.
  const TempFolder dir;
  PosixSessionStore(dir / "real").write("text");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The constructor tests for a link before it tests for a directory. With create off, anything
  // else that is not a directory passes as a missing state, so in the other order the link would
  // raise no error there.
  EXPECT_EQ(refusal(dir / "link"), dir / "link" + ": is a symbolic link");
}

TEST(PosixSessionStore, ASessionOfAnotherUserIsRefused) {
  const TempFolder dir;
  const std::string folder = dir / "session";
  PosixSessionStore(folder).write("text");
  // Any user but the one running the test will do; the second number serves when the first is its
  // own.
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  if (::chown((folder + "/state").c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a file away here";
  }
  EXPECT_EQ(refusal(folder), folder + "/state: is not yours (owner " + std::to_string(other) + ")");
  // The state still belongs to the other user, but the folder is checked first, so the message now
  // names the folder.
  ASSERT_EQ(::chown(folder.c_str(), other, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(refusal(folder), folder + ": is not yours (owner " + std::to_string(other) + ")");
}

TEST(PosixSessionStore, AFolderItMakesIsPrivateWhateverTheUmask) {
  const TempFolder dir;
  // With this umask mkdir turns 0700 into 0500, a folder its owner cannot write to; the chmod
  // after it restores 0700. The umask holds for the whole process, so it is put back right after
  // the constructor.
  const mode_t old = ::umask(0277);
  PosixSessionStore store(dir / "session");
  ::umask(old);
  EXPECT_EQ(mode_of(dir / "session"), 0700);
  store.write("text");
  EXPECT_EQ(store.read(), "text");
}

TEST(PosixSessionStore, AStateBeyondOneMebibyteIsRefused) {
  const TempFolder dir;
  PosixSessionStore store(dir.path());
  store.write(std::string(1 << 20, 'x'));
  EXPECT_EQ(store.read()->size(), 1u << 20);
  // One byte over the limit. write() has no limit of its own, so the file is made, and read()
  // refuses it by its size before reading any of it.
  store.write(std::string((1 << 20) + 1, 'x'));
  try {
    store.read();
    ADD_FAILURE() << "read a state that is too large";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.message, store.file() + ": too large");
  }
}

TEST(PosixSessionStore, TheLockHolderRemovesTemporariesOfKilledWriters) {
  const TempFolder dir;
  PosixSessionStore store(dir.path());
  store.write("first");
  // What writers killed before their rename leave, and what is not theirs.
  for (const char* name :
       {"state.a1B2c3", "state.zzzzzz", "state.abc", "state.abcdefg", "states"}) {
    // Only "state." with exactly six characters after it counts as a temporary, 12 in all. The
    // first two names fit; "state.abc" has 9, "state.abcdefg" 13 and "states" 6, so these three
    // must survive.
    dir.write(name, "partial");
  }
  store.write("second");  // without the lock another writer may be at work
  EXPECT_TRUE(fs::exists(dir / "state.a1B2c3"));
  // A killed holder of the lock leaves its temporary, and the next holder
  // finds it in the way.
  dir.write("state.update", "partial");
  store.lock();
  // "state.update" makes the exclusive open fail with EEXIST, which sets off the clean-up and a
  // second try. The name has the temporaries' own shape, so the clean-up removes it along with the
  // others.
  store.write("third");
  store.unlock();
  std::vector<std::string> names = PosixFs().names(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"lock", "state", "state.abc", "state.abcdefg", "states"}));
  EXPECT_EQ(store.read(), "third");
  // A holder's temporary that is a link is removed, never written through.
  dir.write("elsewhere", "theirs");
  // O_EXCL fails on a link without following it, and unlinkat removes the link, not its target.
  fs::create_symlink(dir / "elsewhere", dir / "state.update");
  store.lock();
  store.write("fourth");
  store.unlock();
  EXPECT_EQ(store.read(), "fourth");
  EXPECT_EQ(dir.read("elsewhere"), "theirs");
  EXPECT_FALSE(fs::is_symlink(dir / "state.update"));
}

// Whether another process could take the session's lock right now.
bool lock_is_free(const std::string& folder) {
  // The child opens the lock file anew. A descriptor inherited from the parent would share the
  // parent's lock, and flock on it would succeed. LOCK_NB makes a held lock an immediate failure
  // instead of a wait.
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
  EXPECT_FALSE(lock_is_free(dir.path()));
  store.unlock();
  EXPECT_TRUE(lock_is_free(dir.path()));
  // The depth is already 0 and stays there. Were it to drop below, the next lock() would count up
  // without taking the lock, which the check after it would show.
  store.unlock();  // one too many does no harm
  store.lock();
  EXPECT_FALSE(lock_is_free(dir.path()));
  store.unlock();
}

// The count travels as the name of the current directory, so 7 is stored as "\N7" in an otherwise
// ordinary session text.
std::string counted_session(int count) {
  Session session = initial_private_session("/");
  session.directories['C'] = "\\N" + std::to_string(count);
  return format_session(session);
}

// Skips the backslash and the N: "\N7" gives 7.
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
      // The lock spans reading, adding and writing. Otherwise two writers could both read 7 and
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
      try {
        // Children 0 and 1 write; child 2 reads without the lock and relies on the state being
        // replaced whole. A missing state gives status 2, since the name must never be absent
        // between two writes.
        if (i < 2) {
          status = writer();
        } else {
          PosixSessionStore store(folder);
          status = 0;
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
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  PosixSessionStore store(folder);
  // Two writers of 150 rounds each, starting from 0, must reach exactly 300.
  EXPECT_EQ(count_of(parse_session(store.read().value(), store.file())), 2 * kRounds);
}

// ---- Private sessions

TEST(PrivateSession, StartsInTheHostDirectoryAndLeavesNothingBehind) {
  // The root has no path pieces, so the directory falls back to a single backslash. Doubled and
  // trailing slashes add no empty pieces, and the case of letters is kept.
  EXPECT_EQ(initial_private_session("/").directory('C'), "\\");
  EXPECT_EQ(initial_private_session("/srv/Box").directory('C'), "\\srv\\Box");
  EXPECT_EQ(initial_private_session("/srv//box/").directory('C'), "\\srv\\box");
  const Session fresh = initial_private_session("/srv/box");
  EXPECT_EQ(fresh.drives, (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_EQ(fresh.current_drive, 'C');
  EXPECT_EQ(fresh.screen.mode(), VideoMode::co80x25);

  const TempFolder tmp;
  // The trailing slash is deliberate: session_parent() has to strip it before the folder's name is
  // appended.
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
    // The session ends with its lock held and both files present. The destructor closes the store
    // first, which lets go of the lock, then removes the files and the folder.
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
    // A private session has its initial state written by its constructor, unlike a named one,
    // which starts without any.
    EXPECT_TRUE(chosen.store().read());
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  {
    // Here create defaults to false, the opposite of PosixSessionStore's own default, so merely
    // naming a folder does not make it.
    ChosenSession chosen(dir / "named");
    EXPECT_EQ(chosen.store().name(), dir / "named");
    EXPECT_EQ(chosen.store().read(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "named"));
  }
  {
    ChosenSession chosen(dir / "named", true);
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

/*
 * Exercises the POSIX backend against the real system: files in temporary folders, forked
 * children, locks, pipes and pseudo-terminals. The helper classes change process-wide state such
 * as environment variables or standard input, and put it back in their destructors, so scope
 * decides how long a change lasts. Tests that need a second process fork and report back through
 * the exit status. Mirror tests drive a screen into a console and compare escape sequences, while
 * the tests of main run a plain function whose observations travel through one global record. That
 * shared state means the tests in one process must not run in parallel.
 */
#include "dos/posix.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/error_testing.h"
#include "dos/session.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory and deletes its whole tree at the end of the scope. Copying is off
// because two owners would both delete the same tree.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters inside the buffer it is given, so the name has to be a
    // writable string and is kept only after the call succeeds.
    std::string name = (fs::temp_directory_path() / "pktbx-test-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = name;
  }
  ~TempFolder() { fs::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const {
    // The temporary stream is flushed and closed at the end of this statement, so the content is
    // in the file before the caller goes on.
    std::ofstream(*this / name, std::ios::binary) << content;
  }
  // A missing file gives "", the same as an empty one. Where the difference matters, check that
  // the file exists as well.
  std::string read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The value is copied before the change below, since setenv and unsetenv may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object, as a string literal does.
  const char* name_;
  // Empty when the variable was not set at all, which the destructor restores with unsetenv. A
  // variable set to "" is a different case and comes back as "".
  std::optional<std::string> old_;
};

// Gives the permission bits without the file type, or -1 when stat fails, a value no real mode can
// equal. stat follows links, so a link reports its target's mode.
int mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Runs body in a child process; its result is the child's exit status.
int in_child(const std::function<int()>& body) {
  // The child leaves through _exit, which runs no destructors of the parent's objects; otherwise
  // it would delete the parent's temporary folders. Just the low 8 bits of the result survive, so
  // body should return 0 to 255. 99 stands for an exception, and -1 for a child ended by a signal.
  const pid_t child = ::fork();
  if (child == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 99;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- The disk

std::string read_all(HostFile& file) {
  // Does a single read of at most 64 bytes from the file's current position, enough for the short
  // texts used here. Longer content would be cut off.
  std::string text(64, '\0');
  text.resize(file.read(text.data(), text.size()));
  return text;
}

TEST(PosixFs, OpenModesCreateTruncateAndKeep) {
  const TempFolder dir;
  PosixFs disk;
  const std::string path = dir / "a.txt";

  disk.open(path, OpenMode::write)->write("hello world", 11);
  EXPECT_EQ(read_all(*disk.open(path, OpenMode::read)), "hello world");

  // read_write keeps what is there and writes over it from the start.
  {
    auto file = disk.open(path, OpenMode::read_write);
    EXPECT_EQ(file->write("HE", 2), 2u);
    // Two bytes were written over the first two, so the length is still 11. Offset 6 is the 'w',
    // which is why the next read gives "world".
    EXPECT_EQ(file->length(), 11u);
    file->seek(6);
    EXPECT_EQ(read_all(*file), "world");
  }
  EXPECT_EQ(dir.read("a.txt"), "HEllo world");

  // write empties an existing file.
  disk.open(path, OpenMode::write);
  EXPECT_EQ(dir.read("a.txt"), "");

  // read_write makes a missing file.
  disk.open(dir / "new.txt", OpenMode::read_write)->write("x", 1);
  EXPECT_EQ(dir.read("new.txt"), "x");
}

// Descriptors the layer opens must not leak into the programs it starts.
bool closed_on_exec(const std::string& path) {
  // On Linux this folder holds one link per open descriptor, named by its number and pointing at
  // the open file. The first link that leads to path decides the result.
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error overload keeps a link that can't be read from throwing: it yields an empty path,
    // which doesn't match and is skipped. The comparison is by spelling, so path must be written
    // as the kernel reports it.
    if (fs::read_symlink(link.path(), error) != fs::path(path)) continue;
    const int flags = ::fcntl(std::stoi(link.path().filename().string()), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
  }
  ADD_FAILURE() << "not open: " << path;
  return false;
}

TEST(PosixFs, NewFilesGetTheUsualModeAndAreClosedOnExec) {
  const TempFolder dir;
  PosixFs disk;
  // The mask is fixed so that the result doesn't depend on the user's own: a requested 0666
  // becomes 0644 under 022. It belongs to the whole process, hence the restore right after the
  // open.
  const mode_t old_mask = ::umask(022);
  disk.open(dir / "a.txt", OpenMode::write);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "a.txt"), 0644);
  for (const OpenMode mode : {OpenMode::write, OpenMode::read, OpenMode::read_write}) {
    // The handle has to stay alive during the check, because the search looks at descriptors that
    // are open at that moment.
    const auto file = disk.open(dir / "a.txt", mode);
    EXPECT_TRUE(closed_on_exec(dir / "a.txt"));
  }
}

TEST(PosixFs, FailuresComeBackAsDosCodes) {
  const TempFolder dir;
  fs::create_directory(dir / "folder");
  dir.write("file", "x");
  PosixFs disk;
  struct Case {
    const char* what;
    std::function<void()> operation;
    int code;
  };
  // The codes separate a missing last name (file not found) from a missing or unusable folder on
  // the way (path not found). For list, names and free_bytes the argument is itself the folder, so
  // its absence is a path error.
  const Case cases[] = {
      {"read a missing file", [&] { disk.open(dir / "none", OpenMode::read); }, kFileNotFound},
      {"read a folder", [&] { disk.open(dir / "folder", OpenMode::read); }, kAccessDenied},
      {"write a folder", [&] { disk.open(dir / "folder", OpenMode::write); }, kAccessDenied},
      {"update a folder", [&] { disk.open(dir / "folder", OpenMode::read_write); }, kAccessDenied},
      {"create in a missing folder", [&] { disk.open(dir / "none/a", OpenMode::write); },
       kPathNotFound},
      {"create below a file", [&] { disk.open(dir / "file/a", OpenMode::read_write); },
       kPathNotFound},
      {"read below a file", [&] { disk.open(dir / "file/a", OpenMode::read); }, kPathNotFound},
      {"remove a missing file", [&] { disk.remove(dir / "none"); }, kFileNotFound},
      {"remove a folder", [&] { disk.remove(dir / "folder"); }, kAccessDenied},
      {"list a missing folder", [&] { disk.list(dir / "none"); }, kPathNotFound},
      {"list a file", [&] { disk.names(dir / "file"); }, kPathNotFound},
      {"free space of a missing folder", [&] { disk.free_bytes(dir / "none"); }, kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.operation), c.code) << c.what;
  // The refused remove must also have left the folder in place.
  EXPECT_TRUE(fs::exists(dir / "folder"));
}

TEST(PosixFs, StatAndListFollowLinksAndSkipDeadOnes) {
  const TempFolder dir;
  fs::create_directory(dir / "Sub");
  dir.write("File.TXT", "12345");
  fs::create_symlink(dir / "File.TXT", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dead");
  PosixFs disk;

  // A link is reported under its own name but with its target's data: size 5 is the length of
  // "12345", not of the link.
  const auto file = disk.stat(dir / "link");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "link");
  EXPECT_FALSE(file->directory);
  EXPECT_EQ(file->size, 5u);
  EXPECT_GT(file->mtime, 0);
  const auto folder = disk.stat(dir / "Sub");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  // Absence is an empty result here and not an error, whether the name is missing, lies below a
  // plain file or is a link to nothing.
  EXPECT_FALSE(disk.stat(dir / "none"));
  EXPECT_FALSE(disk.stat(dir / "File.TXT/below"));
  EXPECT_FALSE(disk.stat(dir / "dead"));

  std::vector<std::string> listed;
  for (const HostEntry& entry : disk.list(dir.path())) {
    // Packs name, kind and size into one string for a single comparison: "Sub/0" is a folder with
    // size 0, "link5" a file of 5 bytes.
    listed.push_back(entry.name + (entry.directory ? "/" : "") + std::to_string(entry.size));
  }
  // Directory order is unspecified, so both listings are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"File.TXT5", "Sub/0", "link5"}));

  // Unlike list, names doesn't look behind the entries, so the dead link appears here.
  std::vector<std::string> names = disk.names(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"File.TXT", "Sub", "dead", "link"}));
  EXPECT_GT(disk.free_bytes(dir.path()), 0u);
}

TEST(PosixFs, AFullDiskIsAShortWrite) {
  PosixFs disk;
  // On Linux this device fails each write with "no space left". The write must report 0 bytes
  // taken instead of throwing.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(disk.open("/dev/full", OpenMode::write)->write("abc", 3), 0u);
  }
  // A file size limit lets part of a write through, as a disk that fills up does.
  const TempFolder dir;
  // The limit is set in a child because it holds for a whole process, and lowering the hard limit
  // can't be undone without privileges.
  const int taken = in_child([&] {
    // Writing past the limit raises this signal, which ends the process by default. Ignored, it
    // lets the write call fail normally.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    // 98 can't be mistaken for a byte count, which is at most 16 here.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
    return static_cast<int>(disk.open(dir / "big", OpenMode::write)->write("0123456789abcdef", 16));
  });
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(dir.read("big"), "0123456789");
}

// ---- The session folder

TEST(PosixSessionStore, WritesReplaceTheStateWithPrivateFiles) {
  const TempFolder dir;
  const std::string folder = dir / "session";
  PosixSessionStore store(folder);
  EXPECT_EQ(mode_of(folder), 0700);
  EXPECT_EQ(store.name(), folder);
  EXPECT_EQ(store.file(), folder + "/state");
  // No state yet is nullopt, which differs from the empty state "" written further down.
  EXPECT_EQ(store.read(), std::nullopt);

  store.write("first\n");
  EXPECT_EQ(store.read(), "first\n");
  // A long state followed by an empty one shows that a write replaces the old content: leftover
  // bytes would turn up in the next read.
  store.write(std::string(100'000, 'x'));
  EXPECT_EQ(store.read(), std::string(100'000, 'x'));
  store.write("");
  EXPECT_EQ(store.read(), "");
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
  // Two ways to fail: the parent folder is missing, and a plain file already has the name.
  for (const std::string& folder : {dir / "none/session", dir / "file"}) {
    try {
      PosixSessionStore store(folder);
      ADD_FAILURE() << folder;
    } catch (const SessionError& e) {
      // The message must name the folder and stay on one line, since posix_main is expected to
      // report a failure as a single line.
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
  // The child opens the lock file itself because flock belongs to the open file, not to the
  // process: an inherited descriptor would share the parent's lock. A lock file that can't be
  // opened counts as not free.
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
  // The surplus unlock must not leave a debt: this lock has to take hold again at once.
  store.lock();
  EXPECT_FALSE(lock_is_free(dir.path()));
  store.unlock();
}

// Hides a counter in the current directory of C, so that it passes through format_session and
// parse_session: 7 becomes "\N7".
std::string counted_session(int count) {
  Session session = initial_private_session("/");
  session.directories['C'] = "\\N" + std::to_string(count);
  return format_session(session);
}

// Skips the two characters "\N" and reads the rest: "\N12" gives 12.
int count_of(const Session& session) { return std::stoi(session.directory('C').substr(2)); }

TEST(PosixSessionStore, ConcurrentUpdatesAreSerialisedAndReadersSeeWholeStates) {
  const TempFolder dir;
  const std::string folder = dir / "session";
  // The first state must exist before the fork, as the writers call value() on what they read and
  // the reader counts a missing state as a failure.
  PosixSessionStore(folder).write(counted_session(0));
  constexpr int kRounds = 150;

  // Stores are made in the children: a lock descriptor shared across fork
  // would be one lock, not two.
  const auto writer = [&] {
    PosixSessionStore store(folder);
    for (int i = 0; i < kRounds; ++i) {
      // Read, add and write happen under one lock. Without it both writers could read 41 and both
      // store 42, and the final count would fall short.
      store.lock();
      const Session now = parse_session(store.read().value(), store.file());
      store.write(counted_session(count_of(now) + 1));
      store.unlock();
    }
    return 0;
  };
  std::vector<pid_t> children;
  // Children 0 and 1 write, child 2 reads. Each must end inside the branch below, or it would go
  // on with the loop and fork children of its own.
  for (int i = 0; i < 3; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      int status = 1;
      try {
        if (i < 2) {
          status = writer();
        } else {
          // The reader asks for no lock, yet each state it sees must parse. A half-written one
          // would throw and end as status 3, a missing one as 2.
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
  // Two writers with 150 rounds each, starting at 0, make 300 if no update was lost.
  EXPECT_EQ(count_of(parse_session(store.read().value(), store.file())), 2 * kRounds);
}

// ---- Private sessions

TEST(PrivateSession, StartsInTheHostDirectoryAndLeavesNothingBehind) {
  // The host path becomes the directory on C with backslashes, keeping its case. Doubled and
  // trailing slashes vanish, and the root stays a single backslash.
  EXPECT_EQ(initial_private_session("/").directory('C'), "\\");
  EXPECT_EQ(initial_private_session("/srv/Box").directory('C'), "\\srv\\Box");
  EXPECT_EQ(initial_private_session("/srv//box/").directory('C'), "\\srv\\box");
  const Session fresh = initial_private_session("/srv/box");
  // C stands for the host's root, which is why the whole host path can serve as the DOS directory.
  EXPECT_EQ(fresh.drives, (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_EQ(fresh.current_drive, 'C');
  EXPECT_EQ(fresh.screen.mode(), VideoMode::co80x25);

  const TempFolder tmp;
  // The trailing slash checks that the folder is still made directly below the temporary folder.
  const ScopedVariable tmpdir("TMPDIR", (tmp.path() + "/").c_str());
  std::string folder;
  {
    PrivateSession session;
    folder = session.store().name();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(mode_of(folder), 0700);
    const Session loaded = parse_session(session.store().read().value(), "state");
    EXPECT_EQ(loaded, initial_private_session(fs::current_path().string()));
    // The session ends with its lock held and with a state that differs from the first one. Its
    // folder must disappear all the same.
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

// ---- Clock, keyboard, console

TEST(PosixClock, TicksAreExactAtAnyUptime) {
  struct Case {
    std::uint64_t nanoseconds;
    std::uint32_t ticks;
  };
  // Ticks are nanoseconds * 1193180 / 65536 / 10^9, rounded down: an hour is 65543.3, so 65543. In
  // the last case the plain product is about 1.2 * 10^24, far beyond 64 bits, and 18206481933 less
  // four times 2^32 leaves 1026612749.
  const Case cases[] = {
      {0, 0},
      {54'925'493, 0},  // one tick is 54925493.2 ns
      {54'925'494, 1},
      {3'600'000'000'000, 65'543},  // an hour
      // Thirty years up: 18206481933 ticks, cut to 32 bits.
      {1'000'000'000'000'000'000, 1'026'612'749},
  };
  for (const Case& c : cases) EXPECT_EQ(ticks_at(c.nanoseconds), c.ticks) << c.nanoseconds;
}

TEST(PosixClock, AdvancesAboutEighteenTicksASecond) {
  PosixClock clock;
  const auto before = std::chrono::steady_clock::now();
  const std::uint32_t start = clock.ticks();
  std::uint32_t last = start;
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = clock.ticks();
    EXPECT_GE(now, last);
    last = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const std::uint32_t moved = clock.ticks() - start;
  const std::chrono::duration<double> passed = std::chrono::steady_clock::now() - before;
  // 120 ms are 2.18 ticks; a busy host may sleep longer, never shorter.
  EXPECT_GE(moved, 1u);
  // The measured time starts before the first tick reading and ends after the last, so it covers
  // the whole interval. The extra 1 allows for where the interval falls: 2.18 ticks can cross
  // three tick boundaries.
  EXPECT_LE(moved, static_cast<std::uint32_t>(passed.count() * 1193180 / 65536) + 1);
}

// A pseudo-terminal whose other side a test reads and writes.
class Terminal {
 public:
  Terminal() {
    // The master side must be granted and unlocked before the slave can be opened. O_NOCTTY keeps
    // the pair from becoming the test's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode passes bytes unchanged. Otherwise a typed key would wait for the end of a line and
    // be echoed, and a newline written out would gain a carriage return.
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  ~Terminal() {
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  void type(const std::string& bytes) const { (void)::write(master_, bytes.data(), bytes.size()); }
  // What arrived on the terminal, waiting at most a second for n bytes.
  std::string shown(std::size_t n) const {
    std::string out;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    // Each poll has its own second, so steady output can take longer in total. The result may
    // exceed n bytes, as a read takes whatever is there.
    while (out.size() < n && ::poll(&ready, 1, 1000) > 0) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Puts a descriptor in place of standard input for one test.
class StandardInput {
 public:
  // Descriptor 0 is duplicated first so the destructor can bring it back. The caller still owns fd
  // and closes it.
  explicit StandardInput(int fd) : saved_(::dup(0)) { ::dup2(fd, 0); }
  ~StandardInput() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(PosixKeyboard, AWaitingByteOnTheTerminalIsAKeyAndStaysUnread) {
  const Terminal terminal;
  // Made before standard input is replaced and used with both replacements, so its answer must
  // come from the descriptor in place at the call.
  PosixKeyboard keyboard;
  {
    const StandardInput input(terminal.slave());
    EXPECT_FALSE(keyboard.key_pressed());
    terminal.type("k");
    // Waits until the typed byte has reached the slave side; without this the next check could run
    // too early.
    pollfd ready{terminal.slave(), POLLIN, 0};
    ::poll(&ready, 1, 1000);
    EXPECT_TRUE(keyboard.key_pressed());
    EXPECT_TRUE(keyboard.key_pressed());
    char key = 0;
    EXPECT_EQ(::read(terminal.slave(), &key, 1), 1);
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(keyboard.key_pressed());
  }
  // Bytes in a pipe are no key: only a terminal has a keyboard.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  (void)::write(pipe_ends[1], "k", 1);
  {
    const StandardInput input(pipe_ends[0]);
    EXPECT_FALSE(keyboard.key_pressed());
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(PosixConsole, WritesEveryByteAndKnowsATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  PosixConsole console(pipe_ends[1]);
  EXPECT_FALSE(console.is_terminal());
  // The explicit length 5 keeps the zero byte and what follows it. The 10005 bytes must fit in the
  // pipe, because nothing reads until the write is done.
  const std::string bytes = std::string("a\0b\r\n", 5) + std::string(10'000, 'z');
  console.write(bytes);
  ::close(pipe_ends[1]);
  std::string got;
  char buffer[4096];
  // Ends at end of file, which comes because the write end was closed above. Left open, it would
  // make this loop wait forever.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(pipe_ends[0]);
  EXPECT_EQ(got, bytes);

  const Terminal terminal;
  EXPECT_TRUE(PosixConsole(terminal.slave()).is_terminal());
}

// ---- The terminal mirror

TEST(TerminalMirror, ClearAndABlinkingWriteOnARealTerminal) {
  const Terminal terminal;
  PosixConsole console(terminal.slave());
  TerminalMirror mirror(console);
  Screen screen;
  // From here on changes to the screen flow through the mirror and the console to the terminal, so
  // the observer is set before the first change.
  screen.set_observer(&mirror);
  screen.clear();
  screen.write("Hi", 0x87);
  // The terminal's cursor already stands where the screen's does: no move.
  const std::string expected =
      "\x1b[0m\x1b[2J\x1b[H"
      "\x1b[0;5;37;40mHi\x1b[0m";
  EXPECT_EQ(terminal.shown(expected.size()), expected);
}

// Claims to be a terminal and collects the bytes, so a test can compare exact escape sequences.
class CapturingConsole : public Console {
 public:
  bool is_terminal() override { return true; }
  void write(std::string_view bytes) override { out.append(bytes); }
  std::string out;
};

TEST(TerminalMirror, AttributesAndCharacters) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  // The low three bits are the foreground, bit 3 is bright, bits 4 to 6 the background and bit 7
  // blinking. DOS and ANSI number red and blue the other way round: 0x1E is bright 6 on 1, which
  // becomes 1;33;44.
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x87, "\x1b[0;5;37;40m"}, {0x1E, "\x1b[0;1;33;44m"},
      {0x70, "\x1b[0;30;47m"}, {0x4A, "\x1b[0;1;32;41m"}, {0xFF, "\x1b[0;5;1;37;47m"},
      {0x35, "\x1b[0;35;46m"}, {0x61, "\x1b[0;34;43m"},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.set_cursor(3, 10);
    screen.write("A", c.attr);
    CapturingConsole console;
    TerminalMirror(console).cells_changed(screen, 3, 10, 1);
    // The mirror is new and doesn't know where the terminal's cursor stands, so it must send the
    // position first. Rows and columns count from 1.
    EXPECT_EQ(console.out, std::string("\x1b[3;10H") + c.sgr + "A\x1b[0m") << int(c.attr);
  }

  // Control bytes show as '.', the upper half as its code page 437 glyph, and
  // the attribute is sent again only where it changes.
  Screen screen;
  screen.write("\x01\x7f\x82\xc4", 0x07);
  screen.write("\xdb\xe1\xff", 0x0F);
  CapturingConsole console;
  // Seven cells: four in the first attribute, three in the second, so two colour sequences are
  // expected.
  TerminalMirror(console).cells_changed(screen, 1, 1, 7);
  EXPECT_EQ(console.out,
            "\x1b[1;1H\x1b[0;37;40m..\xc3\xa9\xe2\x94\x80"
            "\x1b[0;1;37;40m\xe2\x96\x88\xc3\x9f\xc2\xa0\x1b[0m");
}

TEST(TerminalMirror, ScrollRepaintsEveryRowAndTheCursorFollows) {
  Screen screen(VideoMode::co40x25);
  screen.set_cursor(25, 1);
  screen.write("bottom", 0x07);
  CapturingConsole console;
  TerminalMirror mirror(console);
  mirror.scrolled(screen);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_NE(console.out.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos) << row;
  }
  // The row is 40 columns wide: 6 letters and 34 blanks. The cursor then belongs in column 7 of
  // row 25, just after the text.
  EXPECT_NE(console.out.find("bottom" + std::string(34, ' ') + "\x1b[0m"), std::string::npos);
  EXPECT_TRUE(console.out.ends_with("\x1b[25;7H"));

  // A move is sent only where the terminal's cursor does not stand already.
  console.out.clear();
  mirror.cursor_moved(screen);
  EXPECT_EQ(console.out, "");
  screen.set_cursor(10, 5);
  mirror.cursor_moved(screen);
  EXPECT_EQ(console.out, "\x1b[10;5H");

  // A run that ends at the right edge leaves the terminal waiting to wrap:
  // the cursor is put back where the screen has it.
  console.out.clear();
  // Columns 39 and 40 are the last two of this 40-column screen.
  mirror.cells_changed(screen, 1, 39, 2);
  EXPECT_TRUE(console.out.ends_with("\x1b[0m\x1b[10;5H")) << console.out;
}

// ---- Starting programs

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_ / "child.sh";
    // The script writes beside itself: its argument count, the first argument, the session
    // variable, and how many such variables its environment holds. A second entry for the variable
    // would show as 2.
    dir_.write("child.sh",
               "#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/out\"\n"
               "printf '%s|%s|%s|' \"$#\" \"$1\" \"$PKTBX_SESSION\" >\"$out\"\n"
               "env | grep -c '^PKTBX_SESSION=' >>\"$out\"\n");
    ::chmod(script_.c_str(), 0755);
  }
  TempFolder dir_;
  std::string script_;
};

TEST_F(Launch, TheChildGetsTheTailAsOneArgumentAndTheSession) {
  const ScopedVariable old("PKTBX_SESSION", "/old/session");
  // Blanks, backslash, star and '>' must arrive untouched, as one argument. The output is read
  // right after, so run has to wait for the child.
  PosixLauncher().run(script_, "/C dir  mail\\*.mes /on>lijst.sqf", "/the/session");
  EXPECT_EQ(dir_.read("out"), "1|/C dir  mail\\*.mes /on>lijst.sqf|/the/session|1\n");

  const ScopedVariable none("PKTBX_SESSION", nullptr);
  // An empty tail is still passed as one empty argument, hence the count of 1.
  PosixLauncher().run(script_, "", "/new");
  EXPECT_EQ(dir_.read("out"), "1||/new|1\n");
}

TEST_F(Launch, ProgramsThatCannotStart) {
  dir_.write("plain", "#!/bin/sh\n");
  ::chmod((dir_ / "plain").c_str(), 0644);
  // The literal is split because "\x7fE" would take the E as another hex digit. The file is
  // executable and starts like an ELF program but has no valid header.
  dir_.write("garbage",
             "\x7f"
             "ELF nothing");
  ::chmod((dir_ / "garbage").c_str(), 0755);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string program;
    int code;
  };
  // Starting a program reports a bad folder on the way as file not found, where the disk functions
  // give path not found.
  const Case cases[] = {
      {dir_ / "none", kFileNotFound},
      {dir_ / "none/deeper", kFileNotFound},
      {dir_ / "child.sh/deeper", kFileNotFound},
      {dir_ / "plain", kAccessDenied},
      {dir_ / "garbage", kAccessDenied},
      {dir_ / "folder", kAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of([&] { PosixLauncher().run(c.program, "/C", dir_.path()); }), c.code)
        << c.program;
  }
}

// ---- A program's main

// What the last program run by posix_main saw (a plain function has no
// captures to report through).
struct Seen {
  int runs = 0;
  std::string directory;
  std::string tail;
  // Stays -1 when the program didn't run or TMPDIR was not set, so that differs from a count of 0.
  int private_folders = -1;
};
Seen seen;

// Counts the entries of TMPDIR while the program runs, the one moment a private session's folder
// can be seen.
void look_around(Dos& dos) {
  ++seen.runs;
  seen.directory = dos.current_directory('C');
  seen.tail = dos.command_tail();
  if (const char* tmpdir = std::getenv("TMPDIR")) {
    seen.private_folders =
        static_cast<int>(std::distance(fs::directory_iterator(tmpdir), fs::directory_iterator()));
  }
}

// Records first and moves afterwards, so seen holds the directory the program started in.
void go_to_root(Dos& dos) {
  look_around(dos);
  dos.change_directory("\\");
}

void fail_with_dos_error(Dos&) { throw Error{kAccessDenied}; }
void fail_with_exception(Dos&) { throw std::runtime_error("broken"); }

int run_main(void (*program)(Dos&), std::string* err = nullptr) {
  std::vector<std::string> words = {"/some/where/mbxtest", "12", "34"};
  std::vector<char*> argv;
  // The pointers lead into the strings, so words must not change after this. The closing null is
  // argv[argc] and isn't counted in the size passed on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Clears what an earlier run left, so a program that never started shows as 0 runs.
  seen = Seen{};
  ::testing::internal::CaptureStderr();
  const int status = posix_main(static_cast<int>(words.size()), argv.data(), program);
  const std::string captured = ::testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = captured;
  return status;
}

TEST(PosixMain, WithoutASessionAProgramGetsAPrivateOneInTheWorkingDirectory) {
  const TempFolder tmp;
  const ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  // An empty value counts as no session, just like an unset variable.
  const ScopedVariable session("PKTBX_SESSION", "");
  std::string err;
  EXPECT_EQ(run_main(look_around, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(seen.runs, 1);
  std::string expected = "C:";
  // The program sees its directory in upper case, though the session keeps the host's spelling.
  for (const char c : initial_private_session(fs::current_path().string()).directory('C')) {
    expected += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(seen.directory, expected);
  EXPECT_EQ(seen.tail, "12 34");
  // One folder exists during the run and none after it.
  EXPECT_EQ(seen.private_folders, 1);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(PosixMain, ANamedSessionKeepsTheProgramsChanges) {
  const TempFolder dir;
  fs::create_directories(dir / "drive/BOX");
  Session start = initial_private_session("/BOX");
  // C now means the drive folder, so "\BOX" is drive/BOX on the host.
  start.drives['C'] = dir / "drive";
  PosixSessionStore(dir / "session").write(format_session(start));
  const ScopedVariable session("PKTBX_SESSION", (dir / "session").c_str());

  EXPECT_EQ(run_main(go_to_root), 0);
  EXPECT_EQ(seen.directory, "C:\\BOX");
  PosixSessionStore store(dir / "session");
  // The change of directory must have been written back to the state file by the time posix_main
  // returns.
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
    // The message opens with the last part of argv[0], without its folders, followed by the
    // missing state file.
    EXPECT_TRUE(err.starts_with("mbxtest: " + (dir / "empty/state"))) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
  }
  const TempFolder tmp;
  const ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  const ScopedVariable session("PKTBX_SESSION", nullptr);
  // A DOS error and a standard exception must end alike: status 1, one line, and the private
  // session's folder removed.
  for (const auto program : {fail_with_dos_error, fail_with_exception}) {
    std::string err;
    EXPECT_EQ(run_main(program, &err), 1);
    EXPECT_TRUE(err.starts_with("mbxtest: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

}  // namespace
}  // namespace dos

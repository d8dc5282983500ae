#include "dos/posix/drive_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/posix/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

DriveLock::Deadline in(milliseconds wait) { return steady_clock::now() + wait; }

// A temporary folder that others may open, so that a folder in it is locked
// on its own descriptor alone, with no guarded folder above it.
struct OpenTempFolder : TempFolder {
  OpenTempFolder() : TempFolder(Medium::open) {}
};

// Another process that holds the lock on folders until it ends.
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& folders) {
    int ready[2];
    int stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      DriveLock lock;
      lock.lock(folders);
      (void)::write(ready[1], "x", 1);
      char c = 0;
      (void)::read(stop[0], &c, 1);
      ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    char c = 0;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
  }
  ~Holder() { end(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  void end() {
    if (pid_ <= 0) return;
    ::close(stop_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

TEST(DriveLock, AFolderLockedElsewhereWaitsUntilThatProcessEnds) {
  const OpenTempFolder dir;
  fs::create_directory(dir / "C");
  Holder holder({dir / "C"});

  DriveLock lock;
  const auto asked = steady_clock::now();
  EXPECT_FALSE(lock.lock({dir / "C"}, in(milliseconds(100))));
  EXPECT_GE(steady_clock::now() - asked, milliseconds(100));
  EXPECT_TRUE(lock.descriptors().empty());

  holder.end();
  EXPECT_TRUE(lock.lock({dir / "C"}, in(milliseconds(5000))));
  EXPECT_EQ(lock.descriptors().size(), 1u);
}

TEST(DriveLock, AWaitWithADeadlineEndsAsTheHolderLetsGoAndLeavesNoAlarmBehind) {
  const TempFolder dir;
  fs::create_directory(dir / "C");
  Holder holder({dir / "C"});
  std::thread ender([&] {
    std::this_thread::sleep_for(milliseconds(200));
    holder.end();
  });

  DriveLock lock;
  const auto asked = steady_clock::now();
  EXPECT_TRUE(lock.lock({dir / "C"}, in(milliseconds(20000))));
  ender.join();
  EXPECT_LT(steady_clock::now() - asked, milliseconds(5000));

  // The alarm's signal is the program's again, as it found it.
  struct sigaction now {};
  sigaction(SIGRTMIN, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGRTMIN), 0);
}

TEST(DriveLock, OneFolderUnderManyNamesIsLockedOnceAndMissingOnesAreLeftOut) {
  const OpenTempFolder dir;
  fs::create_directory(dir / "C");
  fs::create_directory(dir / "D");
  fs::create_directory_symlink(dir / "C", dir / "link");
  DriveLock lock;
  ASSERT_TRUE(lock.lock({dir / "D", dir / "link", dir / "missing", dir / "C", dir / "C/"}));
  EXPECT_EQ(lock.descriptors().size(), 2u);

  // Another run wants either folder: it waits, whichever name it uses.
  for (const std::string& wanted : {dir / "C", dir / "D"}) {
    EXPECT_EQ(in_child([&] { return DriveLock().lock({wanted}, in(milliseconds(50))) ? 0 : 1; }), 1)
        << wanted;
  }
  lock.release();
  EXPECT_EQ(in_child([&] {
              return DriveLock().lock({dir / "C", dir / "D"}, in(milliseconds(50))) ? 0 : 1;
            }),
            0);
}

TEST(DriveLock, AnInheritedLockIsTakenOverAtOnce) {
  const OpenTempFolder dir;
  fs::create_directory(dir / "C");
  DriveLock parent;
  ASSERT_TRUE(parent.lock({dir / "C"}));
  const int fd = parent.descriptors().at(0);
  // As a child started under the lock has it: the same descriptor, kept open
  // across exec.
  EXPECT_EQ(in_child([&] {
              ::fcntl(fd, F_SETFD, 0);
              DriveLock child;
              if (!child.lock({dir / "C"}, in(milliseconds(2000)))) return 1;
              if (child.descriptors() != std::vector<int>{fd}) return 2;
              // Letting go leaves the parent's lock in place.
              child.release();
              return ::fcntl(fd, F_GETFD) == 0 ? 0 : 3;
            }),
            0);
  EXPECT_EQ(in_child([&] { return DriveLock().lock({dir / "C"}, in(milliseconds(50))) ? 0 : 1; }),
            1);
}

TEST(DriveLock, ThePassedDescriptorIsTheOneTaken) {
  const OpenTempFolder dir;
  fs::create_directory(dir / "C");
  fs::create_directory(dir / "D");
  // Another descriptor of the folder that holds no lock, and one of another
  // folder, both open in the child as well.
  const int unlocked = ::open((dir / "C").c_str(), O_RDONLY | O_DIRECTORY);
  const int other = ::open((dir / "D").c_str(), O_RDONLY | O_DIRECTORY);
  DriveLock parent;
  ASSERT_TRUE(parent.lock({dir / "C"}));
  const int fd = parent.descriptors().at(0);
  EXPECT_EQ(in_child([&] {
              ::fcntl(fd, F_SETFD, 0);
              // Locking the unlocked descriptor would wait for the parent.
              DriveLock child({other, 999, fd});
              if (!child.lock({dir / "C"}, in(milliseconds(2000)))) return 1;
              return child.descriptors() == std::vector<int>{fd} ? 0 : 2;
            }),
            0);
  // Passed descriptors of other folders, of none, or not inherited (with
  // close-on-exec) are not taken.
  parent.release();
  EXPECT_EQ(in_child([&] {
              const int own = ::open((dir / "C").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
              DriveLock child({other, 999, own});
              if (!child.lock({dir / "C"}, in(milliseconds(2000)))) return 1;
              const std::vector<int> fds = child.descriptors();
              return fds.size() == 1 && fds[0] != other && fds[0] != own ? 0 : 2;
            }),
            0);
  ::close(unlocked);
  ::close(other);
}

TEST(DriveLock, ALockTakenWithAnInheritedDescriptorAroundEndsWithTheProcess) {
  const TempFolder dir;
  fs::create_directory(dir / "C");
  // Open across exec, but nobody's lock: the lock must not stay with it.
  const int open_folder = ::open((dir / "C").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(in_child([&] {
              DriveLock child;
              if (!child.lock({dir / "C"}, in(milliseconds(2000)))) return 1;
              return child.descriptors() != std::vector<int>{open_folder} ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(DriveLock().lock({dir / "C"}, steady_clock::now()));
  ::close(open_folder);
}

// Whether another process could take the lock of `folders` right now.
bool free_now(const std::vector<std::string>& folders) {
  return in_child([&] { return DriveLock().lock(folders, steady_clock::now()) ? 0 : 1; }) == 0;
}

TEST(DriveLock, BoxesBelowOneGuardedFolderNeverWaitForEachOtherButNestedViewsDo) {
  const TempFolder dir;  // 0700: nobody else may open what lies below it
  fs::create_directories(dir / "C/A");
  fs::create_directories(dir / "C/B");
  {
    const Holder box_a({dir / "C/A"});
    EXPECT_TRUE(free_now({dir / "C/B"}));
    EXPECT_FALSE(free_now({dir / "C"}));  // a drive that holds box A
    EXPECT_FALSE(free_now({dir / "C/A"}));
  }
  const Holder drive({dir / "C"});
  EXPECT_FALSE(free_now({dir / "C/A"}));
  EXPECT_FALSE(free_now({dir / "C/B"}));
}

TEST(DriveLock, AFolderOthersMayOpenIsNeverLockedForWhatLiesBelowIt) {
  const OpenTempFolder dir;
  fs::create_directory(dir / "box");
  fs::permissions(dir / "box", fs::perms(0700));
  // Anyone may open the open folder and hold it, shared or exclusive.
  const int stranger = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(stranger, LOCK_EX), 0);
  EXPECT_TRUE(free_now({dir / "box"}));
  EXPECT_EQ(guarded_ancestors(dir / "box"), std::vector<std::string>{});
  ::close(stranger);
}

TEST(DriveLock, WhoMayOpenAFolder) {
  const OpenTempFolder dir;
  struct Case {
    std::string path;
    fs::perms mode;
    bool others_may_open;
  };
  const std::vector<Case> cases = {
      {"open", fs::perms(0755), true},
      {"open/closed", fs::perms(0700), false},
      {"open/closed/below", fs::perms(0755), false},
      {"open/unlisted", fs::perms(0711), false},
      {"open/unlisted/below", fs::perms(0755), true},
      {"open/group", fs::perms(0750), false},
  };
  for (const Case& c : cases) {
    fs::create_directory(dir / c.path);
    fs::permissions(dir / c.path, c.mode);
  }
  for (const Case& c : cases) EXPECT_EQ(others_may_open(dir / c.path), c.others_may_open) << c.path;
  EXPECT_FALSE(others_may_open(dir / "missing"));
  EXPECT_EQ(guarded_ancestors(dir / "open/closed/below"),
            std::vector<std::string>{fs::canonical(dir / "open/closed").string()});
  // Through a link, or names the kernel resolves, the real path counts.
  fs::create_directory_symlink(dir / "open/closed", dir / "to_closed");
  fs::create_directory_symlink(dir / "open", dir / "to_open");
  for (const char* path : {"to_closed/below", "open/./closed/../closed//below"}) {
    EXPECT_FALSE(others_may_open(dir / path)) << path;
    EXPECT_EQ(guarded_ancestors(dir / path),
              std::vector<std::string>{fs::canonical(dir / "open/closed").string()})
        << path;
  }
  EXPECT_TRUE(others_may_open(dir / "to_open/unlisted/below"));
  for (const Case& c : cases) fs::permissions(dir / c.path, fs::perms(0755));
}

TEST(DriveLock, TheFoldersOfASession) {
  const OpenTempFolder dir;
  fs::create_directories(dir / "open/BOX");
  fs::create_directories(dir / "closed/BOX");
  fs::permissions(dir / "closed", fs::perms(0700));
  Session session;
  session.drives = {{'C', dir / "open"}, {'D', dir / "closed"}, {'E', dir / "open"}};
  // A drive folder others may open is locked at its current directory.
  EXPECT_EQ(lock_folders(session), (std::vector<std::string>{dir / "open", dir / "closed"}));
  session.directories = {{'C', "\\BOX"}, {'D', "\\BOX"}};
  EXPECT_EQ(lock_folders(session),
            (std::vector<std::string>{dir / "open/BOX", dir / "closed", dir / "open"}));
  // A private session's drive C is "/", which anyone may open.
  session.drives = {{'C', "/"}};
  session.directories = {{'C', "\\srv\\BOX"}};
  EXPECT_EQ(lock_folders(session), std::vector<std::string>{"/srv/BOX"});
}

// Only descriptors that can hold a folder's lock are taken for the parent's;
// opened here without close-on-exec, as a program finds those it inherited.
TEST(RunsUnderParentLock, OnlyWhenEveryPassedDescriptorCanHoldAFolderLock) {
  const TempFolder dir;
  fs::create_directory(dir / "C");
  std::ofstream(dir / "file") << "x";
  const int folder = ::open((dir / "C").c_str(), O_RDONLY | O_DIRECTORY);
  // As flock(1) opens one.
  const int plain_folder = ::open((dir / "C").c_str(), O_RDONLY);
  const int path_only = ::open((dir / "C").c_str(), O_PATH | O_DIRECTORY);
  const int file = ::open((dir / "file").c_str(), O_RDONLY);
  ASSERT_GE(folder, 0);
  ASSERT_GE(plain_folder, 0);
  ASSERT_GE(path_only, 0);
  ASSERT_GE(file, 0);
  const int closed = ::dup(file);
  ::close(closed);
  EXPECT_TRUE(runs_under_parent_lock({folder, plain_folder}));
  EXPECT_FALSE(runs_under_parent_lock({}));
  for (const int other : {path_only, file, closed}) {
    EXPECT_FALSE(runs_under_parent_lock({folder, other})) << other;
  }
  for (const int fd : {folder, plain_folder, path_only, file}) ::close(fd);
}

}  // namespace
}  // namespace dos

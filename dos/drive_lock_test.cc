#include "dos/drive_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/posix_testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

DriveLock::Deadline in(milliseconds wait) { return steady_clock::now() + wait; }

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
  const TempFolder dir;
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
  const TempFolder dir;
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
  const TempFolder dir;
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
  const TempFolder dir;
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

TEST(DriveLock, TheFoldersOfASession) {
  Session session;
  session.drives = {{'C', "/srv/C"}, {'D', "/srv/D"}, {'E', "/srv/C"}};
  EXPECT_EQ(drive_folders(session), (std::vector<std::string>{"/srv/C", "/srv/D"}));
}

}  // namespace
}  // namespace dos

/*
 * Checks how a host program is started and what environment it is given. The Launch tests run real
 * children: each script sits in a temporary folder and writes what it received to "out" beside
 * itself, which the test reads right after run, so they rely on run coming back only once the
 * child has ended. The other tests need no process: they feed tables of values to the functions
 * that read the nesting variables and build the child's environment.
 */
#include "dos/posix/process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/error_testing.h"
#include "dos/posix/drive_lock.h"
#include "dos/posix/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_ / "child.sh";
    // Finding "out" from $0 makes the script work from whatever directory it is started in, and
    // the first > empties the file, so a second run leaves nothing of the one before. The last
    // field counts the PKTBX_SESSION entries the child sees.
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
  // The double space, wildcard, backslash and > must come back unchanged: no shell may split,
  // expand or redirect the tail on its way.
  PosixLauncher().run(script_, "/C dir  mail\\*.mes /on>lijst.sqf", "/the/session");
  EXPECT_EQ(dir_.read("out"), "1|/C dir  mail\\*.mes /on>lijst.sqf|/the/session|1\n");

  const ScopedVariable none("PKTBX_SESSION", nullptr);
  // An empty tail is still passed as an argument: the count stays 1 and $1 is empty.
  PosixLauncher().run(script_, "", "/new");
  EXPECT_EQ(dir_.read("out"), "1||/new|1\n");
}

TEST_F(Launch, ProgramsThatCannotStart) {
  // With no execute bit set at all, the start is refused even for root.
  dir_.write("plain", "#!/bin/sh\n");
  ::chmod((dir_ / "plain").c_str(), 0644);
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one. The file gets its execute bits, so it is the content that stops it.
  dir_.write("garbage",
             "\x7f"
             "ELF nothing");
  ::chmod((dir_ / "garbage").c_str(), 0755);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string program;
    int code;
  };
  // A missing name, a missing folder on the way and a file used as a folder all count as not
  // found; something that exists but cannot be executed is access denied.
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

TEST_F(Launch, TheChildRunsOneDeeperAndKeepsTheDriveLock) {
  // Open to others, so that C's lock is one descriptor with no guard above.
  const TempFolder open(Medium::open);
  fs::create_directory(open / "C");
  DriveLock lock;
  ASSERT_TRUE(lock.lock({open / "C"}));
  const int fd = lock.descriptors().at(0);
  // The tail is the descriptor's number. readlink inherits the descriptor from the shell, so its
  // own /proc/self/fd entry shows which folder the number stands for in the child.
  dir_.write(
      "nested.sh",
      "#!/bin/sh\n"
      "out=\"$(dirname \"$0\")/out\"\n"
      "printf '%s|%s|%s|' \"$PKTBX_DEPTH\" \"$PKTBX_LOCKS\" \"$(readlink /proc/self/fd/$1)\" "
      ">\"$out\"\n"
      // The same open folder: the lock is the child's as well. flock(1) is
      // given the descriptor's number alone, or it would take the number for
      // a file to make in the working directory and lock that.
      "flock -n \"$1\" 2>/dev/null && echo locked >>\"$out\"\n");
  ::chmod((dir_ / "nested.sh").c_str(), 0755);
  // The launcher is given the depth of the running program, 3, so the child must read 4.
  PosixLauncher(Nesting{.depth = 3, .locks = {fd}})
      .run(dir_ / "nested.sh", std::to_string(fd), dir_.path());
  EXPECT_EQ(dir_.read("out"), "4|" + std::to_string(fd) + "|" + (open / "C") + "|locked\n");

  // Without the lock passed on, the child has no such descriptor.
  PosixLauncher().run(dir_ / "nested.sh", std::to_string(fd), dir_.path());
  // The default depth of 1 makes this child 2; the two empty fields are the absent PKTBX_LOCKS and
  // a readlink that found nothing.
  EXPECT_EQ(dir_.read("out").substr(0, 4), "2|||");
}

TEST(NestingDepth, FromTheEnvironment) {
  // The whole value must be a number: "2x" and " 2" give 1, not 2. A number too large stays large,
  // since falling back to 1 would make a very deep run look like a first one.
  const std::pair<const char*, int> cases[] = {
      {nullptr, 1}, {"", 1},   {"1", 1},  {"7", 7},  {"8", 8},
      {"0", 1},     {"-3", 1}, {"2x", 1}, {" 2", 1}, {"99999999999999", INT_MAX},
  };
  for (const auto& [value, depth] : cases) {
    EXPECT_EQ(nesting_depth(value), depth) << (value != nullptr ? value : "(none)");
  }
}

TEST(PassedLocks, FromTheEnvironment) {
  // Each entry stands or falls alone, so " 3,4 " gives nothing: one has a space before it, the
  // other one after. Unlike a depth, a number too large is dropped, because a clamped one would
  // name a descriptor nobody passed.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {nullptr, {}},    {"", {}},
      {"3", {3}},       {"3,4,1000", {3, 4, 1000}},
      {"3,,4", {3, 4}}, {"3,x,4", {3, 4}},
      {"-3,4", {4}},    {" 3,4 ", {}},
      {"4x,5", {5}},    {"99999999999999,6", {6}},
  };
  for (const auto& [value, fds] : cases) {
    EXPECT_EQ(passed_locks(value), fds) << (value != nullptr ? value : "(none)");
  }
}

TEST(ChildEnvironment, TheLocksArePassedOnAsTheyAreNow) {
  const char* parent[] = {"HOME=/h", "PKTBX_LOCKS=9", "PKTBX_LOCKSMITH=x", nullptr};
  // The depth here is already the child's own and is written as it is; adding one is left to the
  // launcher. The comparison also fixes the order: the parent's remaining entries first, then the
  // new ones.
  EXPECT_EQ(child_environment(parent, "/new", Nesting{.depth = 2, .locks = {3, 4}}),
            (std::vector<std::string>{"HOME=/h", "PKTBX_LOCKSMITH=x", "PKTBX_SESSION=/new",
                                      "PKTBX_DEPTH=2", "PKTBX_LOCKS=3,4"}));
  // Without a lock of its own the child is told of none, not of its grandparent's.
  EXPECT_EQ(child_environment(parent, "/new", Nesting{.depth = 2, .locks = {}}),
            (std::vector<std::string>{"HOME=/h", "PKTBX_LOCKSMITH=x", "PKTBX_SESSION=/new",
                                      "PKTBX_DEPTH=2"}));
}

TEST(ChildEnvironment, TheSessionAndDepthAreReplacedAndACommandInterpreterSetWhereNoneIs) {
  struct Case {
    std::vector<const char*> parent;
    std::string_view default_comspec;
    std::vector<std::string> expected;
  };
  // COMSPEC set from the default comes last, even where it replaces an empty one that stood first.
  const Case cases[] = {
      {{"HOME=/h", "PKTBX_SESSION=/old", "PKTBX_DEPTH=5", "PATH=/bin"},
       "",
       {"HOME=/h", "PATH=/bin", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2"}},
      {{"HOME=/h"}, "", {"HOME=/h", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2"}},
      // Without a default, whatever COMSPEC the parent has goes on as it is.
      {{"COMSPEC="}, "", {"COMSPEC=", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2"}},
      {{"COMSPEC=C:\\COMMAND.COM", "PKTBX_SESSION=/old"},
       "/bin/command",
       {"COMSPEC=C:\\COMMAND.COM", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2"}},
      {{"HOME=/h"},
       "/bin/command",
       {"HOME=/h", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2", "COMSPEC=/bin/command"}},
      // An empty COMSPEC says nothing: the default takes its place.
      {{"COMSPEC=", "HOME=/h"},
       "/bin/command",
       {"HOME=/h", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2", "COMSPEC=/bin/command"}},
      // A name that merely starts like one of them is another variable.
      {{"PKTBX_SESSIONS=x", "COMSPECS=y", "PKTBX_DEPTHS=z"},
       "/bin/command",
       {"PKTBX_SESSIONS=x", "COMSPECS=y", "PKTBX_DEPTHS=z", "PKTBX_SESSION=/new", "PKTBX_DEPTH=2",
        "COMSPEC=/bin/command"}},
  };
  for (const Case& c : cases) {
    // The table leaves out the null that ends an environment list, so it is added to a copy;
    // without it child_environment would read past the end.
    std::vector<const char*> parent = c.parent;
    parent.push_back(nullptr);
    EXPECT_EQ(child_environment(parent.data(), "/new", Nesting{.depth = 2, .locks = {}},
                                c.default_comspec),
              c.expected)
        << c.parent.front() << " " << c.default_comspec;
  }
}

}  // namespace
}  // namespace dos

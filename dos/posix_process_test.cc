/*
 * Starts real programs through PosixLauncher and checks what reaches them, which error code a
 * failed start gives, and which entries child_environment returns. The Launch fixture's script
 * records its arguments and session in a file that the test reads as soon as run returns, so run
 * has to wait for the child. The environment table starts no process and compares whole lists,
 * order included.
 */
#include "dos/posix_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/error_testing.h"
#include "dos/posix_testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_ / "child.sh";
    // The script finds its folder from $0, not from the working directory. printf writes no
    // newline, so the count from grep completes the same line.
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
  // A shell or a word split in between would change the double space, the star or the >; a count
  // of 1 and the same text show that neither happened.
  PosixLauncher().run(script_, "/C dir  mail\\*.mes /on>lijst.sqf", "/the/session");
  EXPECT_EQ(dir_.read("out"), "1|/C dir  mail\\*.mes /on>lijst.sqf|/the/session|1\n");

  const ScopedVariable none("PKTBX_SESSION", nullptr);
  // An empty tail is still passed, so $# stays 1.
  PosixLauncher().run(script_, "", "/new");
  EXPECT_EQ(dir_.read("out"), "1||/new|1\n");
}

TEST_F(Launch, ProgramsThatCannotStart) {
  dir_.write("plain", "#!/bin/sh\n");
  ::chmod((dir_ / "plain").c_str(), 0644);
  // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
  dir_.write("garbage",
             "\x7f"
             "ELF nothing");
  ::chmod((dir_ / "garbage").c_str(), 0755);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string program;
    int code;
  };
  // A path that leads nowhere is not found, also when a plain file stands where a folder should;
  // what exists but cannot be executed is denied.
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

TEST(ChildEnvironment, TheSessionIsReplacedAndACommandInterpreterSetWhereNoneIs) {
  struct Case {
    std::vector<const char*> parent;
    std::string_view default_comspec;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"HOME=/h", "PKTBX_SESSION=/old", "PATH=/bin"},
       "",
       {"HOME=/h", "PATH=/bin", "PKTBX_SESSION=/new"}},
      {{"HOME=/h"}, "", {"HOME=/h", "PKTBX_SESSION=/new"}},
      // Without a default, whatever COMSPEC the parent has goes on as it is.
      {{"COMSPEC="}, "", {"COMSPEC=", "PKTBX_SESSION=/new"}},
      {{"COMSPEC=C:\\COMMAND.COM", "PKTBX_SESSION=/old"},
       "/bin/command",
       {"COMSPEC=C:\\COMMAND.COM", "PKTBX_SESSION=/new"}},
      {{"HOME=/h"}, "/bin/command", {"HOME=/h", "PKTBX_SESSION=/new", "COMSPEC=/bin/command"}},
      // An empty COMSPEC says nothing: the default takes its place.
      {{"COMSPEC=", "HOME=/h"},
       "/bin/command",
       {"HOME=/h", "PKTBX_SESSION=/new", "COMSPEC=/bin/command"}},
      // A name that merely starts like one of the two is another variable.
      {{"PKTBX_SESSIONS=x", "COMSPECS=y"},
       "/bin/command",
       {"PKTBX_SESSIONS=x", "COMSPECS=y", "PKTBX_SESSION=/new", "COMSPEC=/bin/command"}},
  };
  for (const Case& c : cases) {
    // c is const, and the list needs a null at its end.
    std::vector<const char*> parent = c.parent;
    parent.push_back(nullptr);
    EXPECT_EQ(child_environment(parent.data(), "/new", c.default_comspec), c.expected)
        << c.parent.front() << " " << c.default_comspec;
  }
}

}  // namespace
}  // namespace dos

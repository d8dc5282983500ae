/*
 * Runs real shell children through run_program to check output, status, descriptors, the timeout
 * and a failed start. Then it drives a ProgramRunner over a temporary drive folder: one call has
 * to stop at the lock, the next has to get past it and fail at starting the program.
 */
#include "gate/program_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/posix/testing.h"

namespace gate {
namespace {

using namespace std::chrono_literals;

Ended shell(const std::string& script, const std::vector<int>& kept = {},
            std::chrono::milliseconds timeout = 10s) {
  return run_program("/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin"}, kept, timeout);
}

TEST(RunProgram, GivesTheOutputAndStatus) {
  const Ended ended = shell("echo out; echo err >&2; exit 3");
  EXPECT_EQ(ended.kind, Ended::Kind::exited);
  EXPECT_EQ(ended.status, 3);
  EXPECT_EQ(ended.output, "out\nerr\n");
}

TEST(RunProgram, GivesNullInputAndNoDescriptorButTheKeptOnes) {
  // One the caller forgot to mark close-on-exec, and one it hands on.
  const int forgotten = ::open("/dev/null", O_RDONLY);
  const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // On a number below 3, the child's own standard streams would hide whether this one leaked.
  ASSERT_GE(forgotten, 3);
  // ls looks at the shell's descriptors from outside, so its own are not
  // among them.
  const Ended ended = shell("cat; ls /proc/$$/fd", {kept});
  ::close(forgotten);
  ::close(kept);
  EXPECT_EQ(ended.status, 0);
  // cat meets the end of /dev/null at once and adds nothing.
  EXPECT_EQ(ended.output, "0\n1\n2\n" + std::to_string(kept) + "\n");
}

TEST(RunProgram, KillsTheWholeGroupAtTheTimeout) {
  const auto start = std::chrono::steady_clock::now();
  const Ended ended = shell("sleep 30 & sleep 30", {}, 300ms);
  EXPECT_EQ(ended.kind, Ended::Kind::timed_out);
  // A sleep that outlived the group's end could hold the output pipe open for its 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunProgram, SaysWhenAProgramCannotStart) {
  const Ended ended = run_program("/nonexistent/mbxread", {}, {}, {}, 1s);
  EXPECT_EQ(ended.kind, Ended::Kind::not_started);
  EXPECT_NE(ended.fault.find("/nonexistent/mbxread"), std::string::npos);
}

TEST(ProgramRunner, IsBusyWhileAnotherRunHoldsTheBoxAndFailsWithoutItsPrograms) {
  const dos::TempFolder folder;
  const std::filesystem::path drive = folder.path();
  std::filesystem::create_directory(drive / "BOX");
  const BoxSession box = prepare_box({"C=" + drive.string()}, "C:\\BOX");
  QueueSeat alone;
  ProgramRunner runner(
      box, alone, RunSettings{.programs = "/nonexistent", .run_timeout = 1s, .lock_wait = 100ms});
  // flock belongs to the open file description, so this separate open conflicts with the runner's
  // lock even within one process.
  const int other = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(runner.list().kind, RunOutcome::Kind::busy);
  ::close(other);
  // Closing the only descriptor gave the lock back, so this run gets its turn at once.
  const RunOutcome outcome = runner.read({"1203"});
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::failed);
  EXPECT_NE(outcome.why.find("cannot start"), std::string::npos) << outcome.why;
  std::filesystem::remove_all(drive);
}

}  // namespace
}  // namespace gate

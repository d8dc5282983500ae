/*
 * Runs real children, mostly shell scripts, and checks what the parent gets back: status, captured
 * output, start error, deadline, passed-on signal and open descriptors. Tests that need nothing
 * between start and end go through run(); the signal test holds a Subprocess itself, because it
 * must read the pipe before it waits.
 */
#include "util/subprocess.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace util {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

ChildSettings shell(const std::string& script) {
  ChildSettings child;
  child.argv = {"/bin/sh", "-c", script};
  child.output = Stdio::pipe();
  child.error = Stdio::pipe();
  return child;
}

TEST(Subprocess, ReadsOutputAndErrorAndGivesTheStatus) {
  const Ended ended = run(shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(ended.kind, Ended::Kind::exited);
  EXPECT_EQ(ended.status, 3);
  EXPECT_EQ(ended.output, "out\nerr\n");
}

TEST(Subprocess, AChildEndedBySignalIs128AndTheSignal) {
  // $$ is the shell's own pid; SIGTERM is 15 on Linux, so the status is 143.
  EXPECT_EQ(run(shell("kill -TERM $$")).status, 128 + SIGTERM);
}

TEST(Subprocess, AStartTheHostRefusesIsNotStarted) {
  ChildSettings child;
  child.argv = {"/nonexistent/program"};
  const Ended ended = run(child);
  EXPECT_EQ(ended.kind, Ended::Kind::not_started);
  EXPECT_EQ(ended.start_error, ENOENT);
}

TEST(Subprocess, TheDeadlineEndsTheWholeGroup) {
  ChildSettings child = shell("sleep 30 & echo started; sleep 30");
  // Without its own group only the shell would be killed, and the background sleep would hold the
  // pipe open.
  child.group = ChildSettings::Group::own;
  WaitSettings wait;
  wait.deadline = steady_clock::now() + milliseconds(300);
  // The pipe reads as ended only once the background sleep is gone too.
  const Ended ended = run(child, wait);
  EXPECT_EQ(ended.kind, Ended::Kind::timed_out);
  EXPECT_EQ(ended.output, "started\n");
}

TEST(Subprocess, ASignalThatReachesTheWaiterGoesOnToTheChildsGroup) {
  sigset_t term = no_signals();
  sigaddset(&term, SIGTERM);
  sigset_t before;
  // Blocked, the SIGTERM sent below stays pending for wait() instead of ending the test process.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
  ChildSettings child =
      shell("trap 'echo got; exit 7' TERM; echo ready; while :; do sleep 0.05; done");
  child.group = ChildSettings::Group::own;
  // Inheriting the blocked SIGTERM would keep the shell's trap from running.
  child.mask = before;
  Subprocess started(child);
  // Once it said it is ready, its trap is set.
  char c = 0;
  // Read bytewise, so nothing past the ready line is taken from wait().
  std::string ready;
  while (ready != "ready\n" && ::read(started.output(), &c, 1) == 1) ready += c;
  ::kill(::getpid(), SIGTERM);
  WaitSettings wait;
  wait.passed_on = {SIGTERM};
  const Ended ended = started.wait(wait);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(ended.status, 7);
}

TEST(Subprocess, OnlyTheKeptDescriptorsReachTheChild) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);  // without close-on-exec: would reach any child
  ChildSettings child = shell("ls /proc/$$/fd");
  child.input = Stdio::null();
  child.kept = {ends[1]};
  child.only_kept = true;
  const Ended ended = run(child);
  ::close(ends[0]);
  ::close(ends[1]);
  // ls lists them in the order of their names.
  std::set<std::string> names = {"0", "1", "2", std::to_string(ends[1])};
  // The set sorts as text: were ends[1] 10, the order would be 0, 1, 10, 2.
  std::string expected;
  for (const std::string& name : names) expected += name + "\n";
  EXPECT_EQ(ended.output, expected);
}

}  // namespace
}  // namespace util

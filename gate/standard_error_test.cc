#include "gate/standard_error.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace gate {
namespace {

// What the gate would find with descriptors 0 to 2 as `arrange` leaves
// them, in a child, so that the test's own stay as they are.
StandardError found_after(const std::function<void()>& arrange) {
  const pid_t child = ::fork();
  if (child == 0) {
    arrange();
    const StandardError found = look_at_standard_error();
    ::_exit((found.closed ? 1 : 0) | (found.connection ? 2 : 0));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
  EXPECT_LT(code, 4);
  return StandardError{(code & 1) != 0, (code & 2) != 0};
}

TEST(StandardError, TellsTheUsersConnectionAndAClosedOneFromTheSysops) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // inetd: the connection on all three.
  const StandardError inetd = found_after([&] {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(pair[0], fd);
  });
  EXPECT_TRUE(inetd.connection);
  EXPECT_FALSE(inetd.sysop_reads());
  // systemd: the connection on 0 and 1, another socket (the journal's) on 2.
  const StandardError systemd = found_after([&] {
    ::dup2(pair[0], 0);
    ::dup2(pair[0], 1);
    ::dup2(pair[1], 2);
  });
  EXPECT_TRUE(systemd.sysop_reads());
  const StandardError closed = found_after([] { ::close(2); });
  EXPECT_TRUE(closed.closed);
  EXPECT_FALSE(closed.sysop_reads());
  // A pipe each, as `printf ... | mbxgate ... 2>log` has it.
  const StandardError piped = found_after([] {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) ::_exit(4);
    ::dup2(out[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
  });
  EXPECT_TRUE(piped.sysop_reads());
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace gate

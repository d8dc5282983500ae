#include "gate/link.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace gate {
namespace {

using namespace std::chrono_literals;

// Far more than any pipe or socket holds.
const std::string kHuge(8 << 20, 'x');
// Long enough to tell a send that waits for ever from one that ends.
constexpr auto kHangGuard = 5s;

enum class Kind { pipe, stream, packets };

// A link whose other end (the user) reads only when asked: the gate's
// descriptors and the user's.
struct Wire {
  explicit Wire(Kind kind) {
    int ends[2];
    if (kind == Kind::pipe) {
      EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      user_reads = ends[0];
      gate_out = ends[1];
      EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      gate_in = ends[0];
      user_types = ends[1];
    } else {
      const int type = kind == Kind::stream ? SOCK_STREAM : SOCK_SEQPACKET;
      EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends), 0);
      user_reads = user_types = ends[0];
      gate_in = gate_out = ends[1];
    }
  }
  ~Wire() {
    for (const int fd : {user_reads, user_types, gate_in, gate_out}) ::close(fd);
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  int user_reads = -1;
  int user_types = -1;
  int gate_in = -1;
  int gate_out = -1;
};

struct SendCase {
  const char* name;
  Kind kind;
};

const SendCase kKinds[] = {
    {"pipe", Kind::pipe}, {"stream socket", Kind::stream}, {"packet socket", Kind::packets}};

TEST(Link, AnAnswerTheUserNeverTakesEndsAtTheDeadlineOrAtTheStall) {
  for (const SendCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    const Wire wire(c.kind);
    Link link(wire.gate_in, wire.gate_out, -1, {});
    Clock::time_point start = Clock::now();
    EXPECT_EQ(link.send(kHuge, start + 200ms, 1h), Link::Sent::late);
    EXPECT_LT(Clock::now() - start, kHangGuard);
    start = Clock::now();
    EXPECT_EQ(link.send(kHuge, start + 1h, 200ms), Link::Sent::stalled);
    EXPECT_LT(Clock::now() - start, kHangGuard);
  }
}

TEST(Link, AStopEndsASendTheUserTakesNothingOf) {
  for (const SendCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    const Wire wire(c.kind);
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(::write(stop[1], "s", 1), 1);
    Link link(wire.gate_in, wire.gate_out, stop[0], {});
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(link.send(kHuge, start + 1h, 1h), Link::Sent::stopped);
    EXPECT_LT(Clock::now() - start, kHangGuard);
    ::close(stop[0]);
    ::close(stop[1]);
  }
}

TEST(Link, ASendToAUserWhoHungUpIsGone) {
  for (const SendCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    Wire wire(c.kind);
    ::close(wire.user_reads);
    if (wire.user_types == wire.user_reads) wire.user_types = -1;
    wire.user_reads = -1;
    Link link(wire.gate_in, wire.gate_out, -1, {});
    EXPECT_EQ(link.send("PKT_BX>\r\n", Clock::now() + 1h, 1h), Link::Sent::gone);
  }
}

TEST(Link, TheCloseEndsTheStreamInOrderAndLeavesNullBehind) {
  for (const SendCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    const Wire wire(c.kind);
    // Input the gate never read, which must not keep the close waiting
    // past its time.
    ASSERT_EQ(::write(wire.user_types, "//lees 1\r", 9), 9);
    Link link(wire.gate_in, wire.gate_out, -1, {});
    ASSERT_EQ(link.send("Tot ziens, 73!\r\n", Clock::now() + 1h, 1h), Link::Sent::done);
    // Read before the close: on a packet link the close waits until the
    // user has what was queued.
    char buffer[64];
    const ssize_t got = ::read(wire.user_reads, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(got)).find("73!"), std::string::npos);
    const Clock::time_point start = Clock::now();
    link.close(start + 1h);
    EXPECT_LT(Clock::now() - start, kHangGuard);
    EXPECT_EQ(::read(wire.user_reads, buffer, sizeof buffer), 0);  // the end of the stream
    // The gate's descriptors are /dev/null now.
    EXPECT_EQ(::write(wire.gate_out, "x", 1), 1);
    EXPECT_EQ(::read(wire.gate_in, buffer, sizeof buffer), 0);
  }
}

TEST(Link, TheCloseOfAUserWhoTakesNothingEndsByItsTime) {
  for (const SendCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    const Wire wire(c.kind);
    Link link(wire.gate_in, wire.gate_out, -1, {});
    ASSERT_EQ(link.send(kHuge, Clock::now() + 100ms, 1h), Link::Sent::late);
    const Clock::time_point start = Clock::now();
    link.close(start + 300ms);
    EXPECT_LT(Clock::now() - start, kHangGuard);
  }
}

}  // namespace
}  // namespace gate

/*
 * Checks the devices against the host's own clock, pseudo-terminals and pipes. The tick conversion
 * is tested by exact values, the running clock only within bounds, and keyboard and console each
 * on both a terminal and a pipe.
 */
#include "dos/posix/devices.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dos/posix/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

TEST(PosixClock, TicksAreExactAtAnyUptime) {
  struct Case {
    std::uint64_t nanoseconds;
    std::uint32_t ticks;
  };
  // Below 3276800000000 ns the whole part is 0, so the first three cases test the remainder alone;
  // the hour is the first to use both.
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
  // The measured time encloses both tick readings. One tick is added because a span can cross one
  // boundary more than its length: 2.18 ticks may count as 3.
  EXPECT_LE(moved, static_cast<std::uint32_t>(passed.count() * 1193180 / 65536) + 1);
}

TEST(PosixKeyboard, AWaitingByteOnTheTerminalIsAKeyAndStaysUnread) {
  const Terminal terminal;
  PosixKeyboard keyboard;
  {
    const ReplacedDescriptor input(0, terminal.slave());
    EXPECT_FALSE(keyboard.key_pressed());
    terminal.type("k");
    // key_pressed does not wait, so the test first waits up to a second for the typed byte to
    // arrive.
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
    // poll would report this byte as readable, so the false answer comes from the isatty check.
    const ReplacedDescriptor input(0, pipe_ends[0]);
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
  // The length 5 keeps the text from the NUL on.
  const std::string bytes = std::string("a\0b\r\n", 5) + std::string(10'000, 'z');
  console.write(bytes);
  ::close(pipe_ends[1]);
  std::string got;
  char buffer[4096];
  // read returns 0, ending the loop, because the write end is closed by now.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(pipe_ends[0]);
  EXPECT_EQ(got, bytes);

  const Terminal terminal;
  EXPECT_TRUE(PosixConsole(terminal.slave()).is_terminal());
}

}  // namespace
}  // namespace dos

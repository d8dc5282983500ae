/*
 * Serves the DOS layer's clock, keyboard and console through POSIX calls; the three share no
 * state, and only the console remembers an answer between calls.
 */
#include "dos/posix/devices.h"

#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "util/retry.h"

namespace dos {

std::uint32_t ticks_at(std::uint64_t monotonic_nanoseconds) {
  // 1193180 / 65536 ticks a second is 59659 / 3276800000000 ticks a
  // nanosecond; split so that no product leaves 64 bits.
  constexpr std::uint64_t kTicks = 59'659;
  constexpr std::uint64_t kNanoseconds = 3'276'800'000'000;
  // Multiplying first would overflow after about 3.6 days of uptime. An hour gives whole 1 and
  // rest 323200000000, so 59659 + 5884 = 65543 ticks.
  const std::uint64_t whole = monotonic_nanoseconds / kNanoseconds;
  const std::uint64_t rest = monotonic_nanoseconds % kNanoseconds;
  return static_cast<std::uint32_t>(whole * kTicks + rest * kTicks / kNanoseconds);
}

std::uint32_t PosixClock::ticks() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return ticks_at(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                  static_cast<std::uint64_t>(now.tv_nsec));
}

void PosixClock::idle() {
  const timespec pause{0, 2'000'000};
  ::nanosleep(&pause, nullptr);
}

bool PosixKeyboard::key_pressed() {
  if (::isatty(0) == 0) return false;
  pollfd input{0, POLLIN, 0};
  // The zero timeout makes poll answer at once, and nothing is read, so the key stays for the
  // program.
  const int ready = util::retry([&] { return ::poll(&input, 1, 0); });
  return ready > 0 && (input.revents & POLLIN) != 0;
}

bool PosixConsole::is_terminal() {
  if (!terminal_) terminal_ = ::isatty(fd_) != 0;
  return *terminal_;
}

void PosixConsole::write(std::string_view bytes) {
  // One write may take only part of the bytes, so the loop sends what is left.
  while (!bytes.empty()) {
    const ssize_t put = util::retry([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (put <= 0) return;  // nowhere to report it: the output is the console
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace dos

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/platform.h"

// The host's monotonic clock, its keyboard and standard output, as the DOS
// layer's devices.

namespace dos {

// The tick count at a moment of the host's monotonic clock: floor(ns *
// 1193180 / 65536 / 1e9), cut to 32 bits.
std::uint32_t ticks_at(std::uint64_t monotonic_nanoseconds);

class PosixClock : public Clock {
 public:
  std::uint32_t ticks() override;
  void idle() override;
};

class PosixKeyboard : public Keyboard {
 public:
  bool key_pressed() override;  // a byte waiting on a terminal on fd 0
};

// Standard output, or another descriptor (a test's pseudo-terminal).
class PosixConsole : public Console {
 public:
  explicit PosixConsole(int fd = 1) : fd_(fd) {}
  // Asked once: every console write asks, and what the descriptor is open
  // on does not change under a run.
  bool is_terminal() override;
  void write(std::string_view bytes) override;

 private:
  int fd_;
  std::optional<bool> terminal_;
};

}  // namespace dos

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/host_fs.h"
#include "dos/screen.h"
#include "dos/session_store.h"

// The host services under the DOS layer. The POSIX backend (dos/posix_host.h)
// gives the real ones; the in-memory backend (dos/fake_host.h) gives fakes that
// tests drive.

namespace dos {

// The BIOS timer tick: 1193180 / 65536 ticks a second.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t ticks() = 0;
  // Lets a little time pass while a program waits for the next tick.
  virtual void idle() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A key is waiting; it is not consumed.
  virtual bool key_pressed() = 0;
};

// The program's standard output.
class Console {
 public:
  virtual ~Console() = default;
  virtual bool is_terminal() = 0;
  virtual void write(std::string_view bytes) = 0;
};

// Starts a host program with one argument (the command tail), in the given
// session, and waits for it; its status is not looked at. Throws Error with
// kFileNotFound or kAccessDenied when it cannot start, kInsufficientMemory
// when the host refuses a new process for lack of memory or process slots.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void run(const std::string& host_program, const std::string& tail,
                   const std::string& session) = 0;
};

// The variables of a program's environment, by name.
class Environment {
 public:
  Environment() = default;
  // A set of its own, as the in-memory backend and the tests give it.
  Environment(std::map<std::string, std::string> variables) : variables_(std::move(variables)) {}
  // The host's NAME=value texts (environ), looked up where they are: a
  // program asks for a variable or two, which costs less than a copy of all.
  explicit Environment(const char* const* host) : host_(host) {}

  // The value of a variable; nothing when it is not set. Of two of one
  // name, the first counts.
  std::optional<std::string> find(std::string_view name) const {
    if (host_ == nullptr) {
      const auto it = variables_.find(std::string(name));
      if (it == variables_.end()) return std::nullopt;
      return it->second;
    }
    for (const char* const* entry = host_; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      if (text.size() > name.size() && text[name.size()] == '=' && text.starts_with(name)) {
        return std::string(text.substr(name.size() + 1));
      }
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, std::string> variables_;
  const char* const* host_ = nullptr;
};

// A program this deep (the first the host starts is 1, the programs it
// starts 2, ...) starts no other: the machine is out of memory.
constexpr int kNestingLimit = 8;

struct Platform {
  HostFs& fs;
  SessionStore& session;
  Clock& clock;
  Keyboard& keyboard;
  Console& console;
  Launcher& launcher;
  Environment environment;
  std::vector<std::string> arguments;  // argv[1..]
  // Repeats the screen on a terminal; null when standard output is none.
  ScreenObserver* mirror = nullptr;
  int depth = 1;  // how deep among the programs that started this one
};

}  // namespace dos

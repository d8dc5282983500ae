#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/platform.h"
#include "dos/posix/devices.h"
#include "dos/posix/fs.h"
#include "dos/posix/process.h"
#include "dos/posix/terminal_mirror.h"
#include "dos/session_store.h"

// The host under the DOS layer: every POSIX service of one program run, put
// together once for the programs' main, dosrun and the tests.

namespace dos {

class PosixHost {
 public:
  // The POSIX services of one program run and the Platform over them;
  // mirror: repeat the screen on standard output when it is a terminal;
  // nesting: the run's depth and the drive lock its children inherit.
  explicit PosixHost(SessionStore& session, Environment environment = {},
                     std::vector<std::string> arguments = {}, bool mirror = false,
                     Nesting nesting = {});
  // The platform refers to the services held here.
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  Platform& platform() { return platform_; }

 private:
  PosixFs fs_;
  PosixClock clock_;
  PosixKeyboard keyboard_;
  PosixConsole console_;
  PosixLauncher launcher_;
  std::optional<TerminalMirror> mirror_;
  Platform platform_;
};

}  // namespace dos

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dos/dos.h"
#include "dos/platform.h"

// The POSIX backend: the host's disk, processes, terminal and monotonic
// clock, and session folders on disk.

namespace dos {

// One row of the table behind code_from_errno; every errno not in it is
// kGeneralFailure. Kept as data so the README and the tests read the same rows.
struct ErrnoRow {
  int host_errno;
  const char* name;
  int code;
};
std::span<const ErrnoRow> errno_table();

class PosixFs : public HostFs {
 public:
  std::optional<HostEntry> stat(const std::string& path) override;
  std::vector<HostEntry> list(const std::string& folder) override;
  std::vector<std::string> names(const std::string& folder) override;
  std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) override;
  void remove(const std::string& path) override;
  std::uint64_t free_bytes(const std::string& folder) override;
};

// A session folder: "state" (the session file, replaced by rename) and
// "lock" (flock), both readable by their owner only; the folder is 0700.
class PosixSessionStore : public SessionStore {
 public:
  // Creates the folder (but not its parents) when it is missing and create
  // is set; throws SessionError when it cannot. Without create a missing
  // folder reads as a missing state file.
  explicit PosixSessionStore(std::string folder, bool create = true);
  ~PosixSessionStore() override;
  PosixSessionStore(const PosixSessionStore&) = delete;
  PosixSessionStore& operator=(const PosixSessionStore&) = delete;
  std::string name() const override { return folder_; }
  std::string file() const override;
  std::optional<std::string> read() override;
  void write(const std::string& text) override;
  void lock() override;
  void unlock() override;

 private:
  std::string folder_;
  int lock_fd_ = -1;
  int depth_ = 0;
};

// A private session in a new temporary folder, removed when it goes: drive C:
// on "/", current directory the host's working directory.
class PrivateSession {
 public:
  // Throws SessionError when the folder or its state cannot be made.
  PrivateSession();
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;
  SessionStore& store() { return *store_; }

 private:
  std::string folder_;
  std::unique_ptr<PosixSessionStore> store_;
};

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
  bool is_terminal() override;
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

class PosixLauncher : public Launcher {
 public:
  void run(const std::string& host_program, const std::string& tail,
           const std::string& session) override;
};

// Mirrors a screen on a terminal with ECMA-48 sequences.
class TerminalMirror : public ScreenObserver {
 public:
  explicit TerminalMirror(Console& out) : out_(out) {}
  void cleared(const Screen& screen) override;
  void cells_changed(const Screen& screen, int row, int col, int count) override;
  void scrolled(const Screen& screen) override;
  void cursor_moved(const Screen& screen) override;

 private:
  // Positions the terminal's cursor unless it stands there already.
  void move_to(std::string& out, int row, int col);
  void paint(std::string& out, const Screen& screen, int row, int col, int count);

  Console& out_;
  // Where the terminal's cursor stands; 0 when it is not known.
  int row_ = 0;
  int col_ = 0;
};

// The state of a new private session: drive C: on "/", current drive C:,
// its directory the host's working directory ("/srv/box" is \srv\box),
// a fresh 80x25 screen.
Session initial_private_session(const std::string& host_cwd);

// A program's main on this host: the session PKTBX_SESSION names (set and
// not empty; it must hold a state file) or a private one, the POSIX
// platform, the program on a Dos, then finish(). Returns the exit status: 0,
// or 1 with one line on standard error when the session cannot be loaded or
// saved, or a failure escapes the program.
int posix_main(int argc, char** argv, void (*program)(Dos&));

}  // namespace dos

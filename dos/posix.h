#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "dos/platform.h"

// The POSIX backend: the host's disk, processes, terminal and monotonic
// clock, and session folders on disk.

namespace dos {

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
  // Creates the folder when it is missing.
  explicit PosixSessionStore(std::string folder);
  ~PosixSessionStore() override;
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
  PrivateSession();
  ~PrivateSession();
  SessionStore& store() { return *store_; }

 private:
  std::string folder_;
  std::unique_ptr<PosixSessionStore> store_;
};

class PosixClock : public Clock {
 public:
  std::uint32_t ticks() override;
  void idle() override;
};

class PosixKeyboard : public Keyboard {
 public:
  bool key_pressed() override;  // a byte waiting on a terminal on fd 0
};

class PosixConsole : public Console {
 public:
  bool is_terminal() override;
  void write(std::string_view bytes) override;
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
  Console& out_;
};

// The session a program started on this host uses: PKTBX_SESSION's folder,
// which must hold a state file, or a private one.
Session initial_private_session(const std::string& host_cwd);

// A program's main on this host: builds the POSIX platform, runs the program
// on a Dos, finishes it. Returns the exit status: 0, or 1 with one line on
// standard error when the session cannot be loaded.
int posix_main(int argc, char** argv, void (*program)(Dos&));

}  // namespace dos

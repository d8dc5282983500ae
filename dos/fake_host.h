#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/platform.h"
#include "dos/string_session_store.h"

// The in-memory backend: a host file system, session store, clock, keyboard,
// console and launcher held in memory, with faults a test can inject. It
// runs the same DOS layer as the POSIX backend, so a program tested here
// behaves the same on a real disk.

namespace dos {

class MemoryFs : public HostFs {
 public:
  MemoryFs();  // holds the folder "/"
  ~MemoryFs() override;

  // Test set-up; parent folders are made as needed.
  void add_folder(const std::string& path);
  void add_file(const std::string& path, std::string content, std::int64_t mtime = 0);
  bool exists(const std::string& path) const;
  // The content of a file; nothing when it is missing or a folder.
  std::optional<std::string> content(const std::string& path) const;
  // Every path below "/", folders with a trailing '/', sorted.
  std::vector<std::string> paths() const;

  // Faults. A write that would take the disk past its limit takes what fits.
  void set_disk_full_after(std::uint64_t bytes);
  void set_free_bytes(std::uint64_t bytes) { free_bytes_ = bytes; }
  // Every open, open_existing, stat, scan, names, first_present, remove or rename (either
  // side) of this exact path throws Error{code}; code 0 takes the fault away.
  void fail_path(const std::string& path, int code);
  // Open files at most; one more is kTooManyOpenFiles.
  void set_max_open(int files) { max_open_ = files; }
  // Every read of a file fails with Error{code}.
  void fail_reads(int code) { read_fault_ = code; }

  // It holds no links, so a path below a root is its full path.
  std::optional<HostEntry> stat(const HostPath& path) override;
  void scan(const HostPath& folder, const std::function<bool(std::string_view)>& keep,
            const std::function<void(HostEntry&&)>& each) override;
  std::optional<std::vector<std::string>> names_if_few(const HostPath& folder,
                                                       std::size_t most) override;
  std::size_t first_present(const HostPath& folder,
                            const std::vector<std::string>& wanted) override;
  std::unique_ptr<HostFile> open(const HostPath& path, OpenMode mode) override;
  Existing open_existing(const HostPath& path) override;
  void remove(const HostPath& path) override;
  void rename(const HostPath& from, const HostPath& to) override;
  std::uint64_t free_bytes(const HostPath& folder) override;

  int open_files() const { return open_files_; }

 private:
  struct Node;
  class OpenFile;
  Node* find(const std::string& path) const;
  void check_fault(const std::string& path) const;

  std::unique_ptr<Node> root_;
  std::map<std::string, int> faults_;
  std::optional<std::uint64_t> disk_left_;
  std::uint64_t free_bytes_ = 100'000'000;
  int max_open_ = 20;
  int open_files_ = 0;
  std::optional<int> read_fault_;
};

// A clock that moves only when a program idles: each idle() adds
// step_fraction of a tick (1/4 by default).
class ManualClock : public Clock {
 public:
  std::uint32_t ticks() override;
  void idle() override;
  void advance(double ticks) { now_ += ticks; }
  double now() const { return now_; }
  double step = 0.25;

 private:
  double now_ = 1000.0;
};

// A key appears once the clock reaches a tick, and stays.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(const ManualClock& clock) : clock_(clock) {}
  void press_at(double tick) { press_at_ = tick; }
  bool key_pressed() override;
  int polls = 0;

 private:
  const ManualClock& clock_;
  std::optional<double> press_at_;
};

class CapturedConsole : public Console {
 public:
  bool is_terminal() override { return terminal; }
  void write(std::string_view bytes) override { out.append(bytes); }
  bool terminal = false;
  std::string out;
};

// Programs the launcher can start, by host path. A program runs on a Dos of
// its own over the same machine, so it shares files and session.
class MemoryMachine;
using MemoryProgram = std::function<void(Dos&)>;

class FakeLauncher : public Launcher {
 public:
  explicit FakeLauncher(MemoryMachine& machine) : machine_(machine) {}
  void install(const std::string& host_path, MemoryProgram program);
  // Every later start fails with this code (kInsufficientMemory,
  // kFileNotFound...) until fail_with(0).
  void fail_with(int code) { fault_ = code; }
  void run(const std::string& host_program, const std::string& tail,
           const std::string& session) override;
  std::vector<std::string> started;  // "host_program tail", in order

 private:
  MemoryMachine& machine_;
  std::map<std::string, MemoryProgram> programs_;
  std::optional<int> fault_;
};

// Everything a test needs to run a program in memory. A new machine has the
// drive C: on the host folder "/c", current directory "\", and a session
// store that holds that session.
class MemoryMachine {
 public:
  MemoryMachine();

  MemoryFs fs;
  StringSessionStore store;
  ManualClock clock;
  ScriptedKeyboard keyboard{clock};
  CapturedConsole console;
  FakeLauncher launcher{*this};
  std::map<std::string, std::string> environment;

  // Puts a program on the disk at host_path (an empty file there, so DOS
  // names find it) and lets the launcher start it.
  void install_program(const std::string& host_path, MemoryProgram program);

  // Changes the stored session (drives, directories, screen) before a run.
  void edit_session(const std::function<void(Session&)>& change);
  Session session();

  // Runs a program as its main would: a Dos over this machine, the program,
  // then finish(). Arguments are the program's argv[1..].
  void run(const MemoryProgram& program, std::vector<std::string> arguments = {});
};

}  // namespace dos

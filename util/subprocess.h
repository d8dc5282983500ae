#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Every child this project starts, started one way: vfork and exec with the
// descriptors, process group and signals the caller asks for (posix_spawn
// would reset every signal's action in the child first, some 64 system
// calls a start, that nothing here needs), and one wait
// that reads the child's output, ends it at a deadline and passes signals
// on. A fix to how a child is started or waited for (EINTR, SIGCHLD, a
// descriptor left open) is made here once.

namespace util {

// How a standard descriptor of the child is set.
struct Stdio {
  enum class Kind : std::uint8_t { inherit, null, descriptor, pipe, file };
  Kind kind = Kind::inherit;
  int fd = -1;       // for descriptor
  std::string path;  // for file

  static Stdio inherit() { return {}; }
  static Stdio null() { return {Kind::null, -1, {}}; }
  static Stdio from(int fd) { return {Kind::descriptor, fd, {}}; }
  // A file the child opens itself, for reading as input, else appended to
  // (made 0644): a FIFO's open waits for its other end in the child alone.
  static Stdio file(std::string path) { return {Kind::file, -1, std::move(path)}; }
  // A pipe the parent reads (Subprocess::output): for standard output and
  // error alike, the same pipe.
  static Stdio pipe() { return {Kind::pipe, -1, {}}; }
};

struct ChildSettings {
  std::vector<std::string> argv;  // argv[0] is the program's host path
  std::vector<std::string> environment;
  Stdio input;
  Stdio output;
  Stdio error;
  // Open in the child at the same numbers, close-on-exec or not.
  std::vector<int> kept;
  // No descriptor above 2 reaches the child but the kept ones, whatever the
  // caller was handed or forgot to mark.
  bool only_kept = false;
  std::string cwd;  // empty: the caller's
  enum class Group : std::uint8_t { caller, own, session };
  Group group = Group::caller;
  // Dispositions put back to the default in the child (beyond those exec
  // resets, which are the caught ones); nullopt leaves them.
  std::optional<sigset_t> default_signals;
  // The child's signal mask; nullopt: the caller's.
  std::optional<sigset_t> mask;
};

struct Ended {
  enum class Kind : std::uint8_t { exited, not_started, timed_out };
  Kind kind = Kind::not_started;
  int status = 0;       // the exit status, or 128 + the signal that ended it
  std::string output;   // what it wrote on a pipe() output or error
  int start_error = 0;  // errno of a start that failed
};

struct WaitSettings {
  // The whole group is killed then (the child alone when it has none).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Signals that reach the caller while it waits go on to the child's group.
  // The caller blocks them before the child starts, so none is lost.
  std::vector<int> passed_on;
  // Whatever of the child's group outlives it is killed, and reaped where
  // the caller is its subreaper.
  bool end_group = false;
  std::size_t most_output = 64 * 1024;  // beyond this, output is read and dropped
};

class Subprocess {
 public:
  // Starts the child; a start the host refuses is seen in wait() (and
  // start_error()).
  explicit Subprocess(const ChildSettings& settings);
  // A child never waited for is killed and reaped.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  int start_error() const { return start_error_; }
  // The parent's end of a pipe() output; -1 without one.
  int output() const { return output_; }

  Ended wait(const WaitSettings& settings = {});
  // Hands the child over to a caller that waits for it in its own way; this
  // one then neither waits for it nor kills it. Its pid, or -1.
  pid_t release();

 private:
  pid_t pid_ = -1;
  int start_error_ = 0;
  int output_ = -1;
  bool own_group_ = false;
  bool reaped_ = false;
};

// Runs the child to its end: Subprocess(settings).wait(wait).
Ended run(const ChildSettings& settings, const WaitSettings& wait = {});

// Every signal, for ChildSettings::default_signals; and no signal, for mask.
sigset_t all_signals();
sigset_t no_signals();

}  // namespace util

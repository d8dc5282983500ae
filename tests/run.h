#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Running one of the built binaries (dosrun, command, mbxlist, mbxread), or
// any host program, as a user or the host program would.

namespace e2e {

// Where a program's standard output goes; either way the test gets it.
enum class Output {
  pipe,
  // A pseudo-terminal in raw mode, so that the program finds a terminal
  // there and the test reads the bytes as it wrote them.
  terminal,
};

// A signal sent to a program while it still runs, as a user who gives up on
// it or a host that shuts down would send it.
struct Interruption {
  int signal = SIGTERM;
  // From the start of the program.
  std::chrono::microseconds after{0};
  // To every process of the program's session (it must have one of its own),
  // as when a whole service is stopped: for SIGKILL, which nobody can pass
  // on, the only way to end what the program started too. Else to the
  // program alone.
  bool whole_session = false;
};

struct RunOptions {
  // The folder the program starts in; empty for the test's own.
  std::string cwd{};
  // Changes to the test's environment: a value sets the variable (to "" as
  // well), nothing removes it.
  std::map<std::string, std::optional<std::string>> env{};
  Output out = Output::pipe;
  // The program is killed when it has not ended by then (with its whole
  // session, when it has one of its own).
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
  // Descriptors handed to the program beside 0, 1 and 2, at the same number,
  // as a script hands on the lock it holds on a drive folder.
  std::vector<int> keep{};
  // Starts the program as the leader of a session of its own, and so of a
  // process group: whatever it starts stays in that session unless it makes
  // one of its own, so the test can tell whether anything is left.
  bool own_session = false;
  std::optional<Interruption> interrupt{};
};

struct Result {
  int status = -1;  // its exit status, 128 + the signal that ended it, -1 when it did not start
  std::string out;
  std::string err;           // starts with "timed out: " when it was killed
  bool interrupted = false;  // the interruption was sent before the program ended
  // With own_session: the processes of its session still there a while
  // after the program ended (they are killed then).
  int left_behind = 0;
};

// The folder the binaries were built into (PKTBX_BIN, set by CTest).
std::string bin_dir();

// Everything left to read on a descriptor, up to its end or an error.
std::string drain(int fd);

// Runs program, a host path or a name of bin_dir(), with the arguments.
// Standard input is /dev/null, standard error a pipe, and the program is
// handed no descriptor but 0, 1, 2 and those the options keep, whatever the
// test or its other threads have open: whatever else it or its children find
// open, they opened themselves. The run ends when the program and every child that holds its
// output are gone.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           const RunOptions& options = {});

}  // namespace e2e

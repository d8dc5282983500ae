#pragma once

#include <chrono>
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

struct RunOptions {
  // The folder the program starts in; empty for the test's own.
  std::string cwd{};
  // Changes to the test's environment: a value sets the variable (to "" as
  // well), nothing removes it.
  std::map<std::string, std::optional<std::string>> env{};
  Output out = Output::pipe;
  // The program is killed when it has not ended by then.
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

struct Result {
  int status = -1;  // its exit status, 128 + the signal that ended it, -1 when it did not start
  std::string out;
  std::string err;  // starts with "timed out: " when it was killed
};

// The folder the binaries were built into (PKTBX_BIN, set by CTest).
std::string bin_dir();

// Everything left to read on a descriptor, up to its end or an error.
std::string drain(int fd);

// Runs program, a host path or a name of bin_dir(), with the arguments.
// Standard input is /dev/null, standard error a pipe, and the program is
// handed no descriptor but 0, 1 and 2, whatever the test or its other
// threads have open: whatever else it or its children find open, they opened
// themselves. The run ends when the program and every child that holds its
// output are gone.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           const RunOptions& options = {});

}  // namespace e2e

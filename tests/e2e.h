#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

// Helpers for the end-to-end tests: running one of the built binaries
// (dosrun, command, mbxlist, mbxread) as a user would.

namespace e2e {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Everything left to read on a descriptor, up to its end or an error.
std::string drain(int fd);

// The folder the binaries were built into (PKTBX_BIN, set by CTest).
std::string bin_dir();

// Runs bin_dir()/program with the arguments, in the folder cwd, with the
// environment of the test plus `env` (an empty value removes the variable),
// standard input from /dev/null, output captured; gives up after 20 seconds.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& cwd, const std::map<std::string, std::string>& env = {});

}  // namespace e2e

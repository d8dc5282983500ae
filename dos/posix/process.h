#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/platform.h"

// Starting host programs in a session, and the environment they get.

namespace dos {

// Where a program run stands among the programs that started it: its own
// nesting depth (1 for one the host started, PKTBX_DEPTH), and the
// descriptors of the drive lock it runs under (PKTBX_LOCKS), which the
// programs it starts inherit.
struct Nesting {
  int depth = 1;
  std::vector<int> locks;
};

class PosixLauncher : public Launcher {
 public:
  // Each child runs one deeper than nesting says and keeps its lock
  // descriptors open at the same numbers.
  explicit PosixLauncher(Nesting nesting = {}) : nesting_(std::move(nesting)) {}
  void run(const std::string& host_program, const std::string& tail,
           const std::string& session) override;

 private:
  Nesting nesting_;
};

// The nesting depth PKTBX_DEPTH gives (its value, or null when it is not
// set): a number from 1 up; anything else is 1, a number too large for an
// int the largest one.
int nesting_depth(const char* value);

// The descriptors PKTBX_LOCKS names (its value, or null when it is not
// set): decimal numbers joined by commas. An entry that is no such number is
// left out.
std::vector<int> passed_locks(const char* value);

// The environment of a program started in a session: "NAME=value" entries
// of parent (a null-ended list such as environ) with PKTBX_SESSION naming
// the session, PKTBX_DEPTH the child's depth and PKTBX_LOCKS its lock
// descriptors ("3,4"; left out when it has none). With a default_comspec,
// COMSPEC is set to it unless parent has a COMSPEC that is not empty.
std::vector<std::string> child_environment(const char* const* parent, const std::string& session,
                                           const Nesting& child,
                                           std::string_view default_comspec = {});

}  // namespace dos

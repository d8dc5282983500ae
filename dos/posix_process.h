#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/platform.h"

// Starting host programs in a session, and the environment they get.

namespace dos {

class PosixLauncher : public Launcher {
 public:
  void run(const std::string& host_program, const std::string& tail,
           const std::string& session) override;
};

// The environment of a program started in a session: "NAME=value" entries
// of parent (a null-ended list such as environ) with PKTBX_SESSION naming
// the session. With a default_comspec, COMSPEC is set to it unless parent
// has a COMSPEC that is not empty.
std::vector<std::string> child_environment(const char* const* parent, const std::string& session,
                                           std::string_view default_comspec = {});

// The null-ended list of pointers exec takes, into strings that must outlive it.
std::vector<char*> exec_list(std::vector<std::string>& strings);

}  // namespace dos

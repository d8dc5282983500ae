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

}  // namespace dos

#pragma once

#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

// The session every program run of the gate starts from: the drive table of
// the command line and the current directory of --cd, worked out once when
// the gate starts, so that a bad setting is said before any user comes.

namespace gate {

struct BoxSession {
  std::string state;                 // the session file's text
  std::vector<std::string> folders;  // the host folders of its drives, as the lock takes them
  std::string folder;                // the host folder of --cd (box_folder), worked out once
};

// A drive or --cd the gate cannot serve: status 2.
struct SetupError : util::Error {
  explicit SetupError(std::string message) : Error{std::move(message), util::kUsageStatus} {}
};

// drives: "X=HOSTDIR" each; cd: "X:\PATH" on one of them. Only the drives
// named are in the table (not the host's "/" a private session starts
// with), so nothing outside their folders can be reached. Throws SetupError.
BoxSession prepare_box(const std::vector<std::string>& drives, const std::string& cd);

}  // namespace gate

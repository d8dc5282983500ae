#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where pktbx's programs find each other: beside the executable that looks,
// as in a build folder and in an installed bin/, or in the installed tree's
// libexec/pktbx beside that bin/, where the interpreter goes since no user
// runs it by hand. Never through PATH: a node starts its programs with any
// PATH or none.

namespace util {

// The folder of the running executable; nothing when the host cannot tell.
std::optional<std::string> own_folder();

// The host path of the program `name` for an executable in `folder`: beside
// it when it is there, else in ../libexec/pktbx when it is there, else beside
// it (so that the failure to start it names the first place looked).
std::string sibling_program(const std::string& folder, std::string_view name);

}  // namespace util

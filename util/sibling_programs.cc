/*
 * Finds the running executable's folder through /proc/self/exe, and from such a folder the path of
 * another program, tried in two places by its execute permission.
 */
#include "util/sibling_programs.h"

#include <unistd.h>

#include <climits>

#include "util/host_path.h"

namespace util {

std::optional<std::string> own_folder() {
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink cuts a long path without an error, so a full buffer counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) == self.size()) return std::nullopt;
  self.resize(static_cast<std::size_t>(n));
  // The kernel names the executable by its absolute path.
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/usr/bin/x" gives "/usr/bin", while "/x" keeps its slash and gives "/".
  self.resize(slash == 0 ? 1 : slash);
  return self;
}

std::string sibling_program(const std::string& folder, std::string_view name) {
  const std::string beside = folder + "/" + std::string(name);
  if (access(beside.c_str(), X_OK) == 0) return beside;
  const std::string installed = folder + "/../libexec/pktbx/" + std::string(name);
  if (access(installed.c_str(), X_OK) == 0) {
    return lexically_normal(installed);
  }
  return beside;
}

}  // namespace util

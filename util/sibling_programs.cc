#include "util/sibling_programs.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace util {

std::optional<std::string> own_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path().string();
}

std::string sibling_program(const std::string& folder, std::string_view name) {
  const std::string beside = folder + "/" + std::string(name);
  if (access(beside.c_str(), X_OK) == 0) return beside;
  const std::string installed = folder + "/../libexec/pktbx/" + std::string(name);
  if (access(installed.c_str(), X_OK) == 0) {
    return std::filesystem::path(installed).lexically_normal().string();
  }
  return beside;
}

}  // namespace util

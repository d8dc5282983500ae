#include "dos/session.h"

#include <string>

namespace dos {

std::string Session::directory(char drive) const {
  const auto it = directories.find(drive);
  if (it == directories.end() || it->second.empty()) return "\\";
  return it->second;
}

bool Session::operator==(const Session& other) const {
  if (drives != other.drives || current_drive != other.current_drive) return false;
  // A drive with a directory on one side only is equal when the other's is
  // the root.
  for (const auto& [drive, dir] : directories) {
    if (directory(drive) != other.directory(drive)) return false;
  }
  for (const auto& [drive, dir] : other.directories) {
    if (directory(drive) != other.directory(drive)) return false;
  }
  return screen.same_state(other.screen);
}

}  // namespace dos

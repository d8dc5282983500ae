#include "common/dos_calls.h"

#include <string>
#include <vector>

namespace common {

namespace {

// The folder part of a search pattern, as a prefix for the names it finds:
// everything up to the last separator, or the drive and colon.
std::string_view folder_prefix(std::string_view pattern) {
  const std::size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string_view::npos) return pattern.substr(0, cut + 1);
  if (pattern.size() >= 2 && pattern[1] == ':') return pattern.substr(0, 2);
  return {};
}

}  // namespace

dos::File open_file(dos::Dos& dos, std::string_view name, dos::OpenMode mode) {
  return numbered([&] { return dos.open(name, mode); });
}

void delete_files(dos::Dos& dos, std::string_view name) {
  const std::vector<dos::FoundEntry> found = numbered([&] { return dos.find(name); });
  const std::string prefix(folder_prefix(name));
  bool deleted = false;
  for (const dos::FoundEntry& entry : found) {
    // A delete by pattern never takes a folder.
    if (entry.directory) continue;
    numbered([&] { dos.remove(prefix + entry.file_name()); });
    deleted = true;
  }
  if (!deleted) raise(kFileNotFound);
}

void change_directory(dos::Dos& dos, std::string_view path) {
  numbered([&] { dos.change_directory(path); });
}

void run_interpreter(dos::Dos& dos, std::string_view comspec, std::string_view command) {
  std::string tail = "/C ";
  tail += command;
  dos::attempt(
      [&] { dos.execute(comspec, tail); },
      [](const dos::Fault& fault) {
        pass_unless_refusal(fault);
        raise(fault.value == dos::kInsufficientMemory ? kOutOfMemory : kIllegalFunctionCall);
      });
}

}  // namespace common

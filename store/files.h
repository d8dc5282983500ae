#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The few host file operations the store is kept with. Every failure is a
// Failure naming the path and what the host said.

namespace store {

// The whole content of a file; nothing when there is none.
std::optional<std::string> read_file_if_any(const std::string& path);
std::string read_file(const std::string& path);

// Writes a file anew (creating or emptying it) and, with sync, waits until
// the disk has it, so that a rename of it later never shows a file that a
// power cut emptied.
void write_file(const std::string& path, std::string_view content, bool sync);
// Adds text at the end of a file that is there, and waits until the disk has it.
void append_synced(const std::string& path, std::string_view text);

// Replaces `to` by `from` in one step.
void rename_over(const std::string& from, const std::string& to);
// Gives `from` the name `to` unless a file has that name; false then.
bool rename_no_replace(const std::string& from, const std::string& to);
// Removes a file; one that is not there is no failure.
void remove_file(const std::string& path);
bool exists(const std::string& path);
bool is_folder(const std::string& path);
void make_folder(const std::string& path);
// Waits until the disk has a folder's entries as they are now.
void sync_folder(const std::string& path);

struct FolderEntry {
  std::string name;
  bool regular;  // a plain file (following a symbolic link)
};
// A folder's entries but "." and "..", in the host's order.
std::vector<FolderEntry> folder_entries(const std::string& path);

// The folder's path with every symbolic link and "..", "." resolved.
std::string canonical_folder(const std::string& path);

}  // namespace store

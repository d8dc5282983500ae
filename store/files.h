#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/descriptor.h"

// The few host file operations the store is kept with. Every failure is a
// Failure naming the path and what the host said.
//
// Whoever may write the box may plant a symbolic link, a FIFO or a device
// at any name in it, also while mbxstore runs, and mbxstore may run as
// root. So every operation on a file of the box takes the file's own folder
// without following a link at its last name, and the file itself without
// following one either: what is not a plain file (a folder, for a folder)
// is refused with one line naming it, never written through, never waited
// on.

namespace store {

// What stands at a name, the name itself looked at (not what a link there
// leads to).
enum class FileKind { none, plain, folder, link, fifo, socket, device };
FileKind kind_of(const std::string& path);

// Refuses what stands at `path`, `found`, where there should be a `wanted`:
// "PATH: is a FIFO, not a plain file".
[[noreturn]] void refuse(const std::string& path, FileKind found, FileKind wanted);

// The whole content of a file, following links: a file the sysop names.
std::optional<std::string> read_file_if_any(const std::string& path);
std::string read_file(const std::string& path);

// The whole content of a plain file of the box; nothing when there is none.
std::optional<std::string> read_plain_file_if_any(const std::string& path);

// Writes a file anew and, with sync, waits until the disk has it, so that
// a rename of it later never shows a file that a power cut emptied. It is
// made new (never opened as it was): a plain file of that name goes first,
// anything else there is refused.
void write_file(const std::string& path, std::string_view content, bool sync);
// A file written anew, as write_file writes it, that the disk may not have
// yet.
class WrittenFile {
 public:
  // Waits until the disk has it. Throws Failure.
  void finish();

 private:
  friend WrittenFile write_file_started(const std::string& path, std::string_view content);
  WrittenFile(util::Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  util::Descriptor fd_;
  std::string path_;
};
// Writes a file anew and sets the disk writing it without waiting: files
// written so one after the other and then finished go to the disk together,
// where write_file with sync waits for each in turn.
WrittenFile write_file_started(const std::string& path, std::string_view content);

// Adds text at the end of a plain file that is there and has no other name
// (no hard link elsewhere), and waits until the disk has it.
void append_synced(const std::string& path, std::string_view text);

// Replaces `to` by `from`, a plain file, in one step.
void rename_over(const std::string& from, const std::string& to);
// Gives `from`, a plain file, the name `to` unless something has that name;
// false then.
bool rename_no_replace(const std::string& from, const std::string& to);
// Removes a plain file; one that is not there is no failure.
void remove_file(const std::string& path);
// Whether anything stands at the name, a link too.
bool exists(const std::string& path);
bool is_folder(const std::string& path);
void make_folder(const std::string& path);
// Waits until the disk has a folder's entries as they are now.
void sync_folder(const std::string& path);

struct FolderEntry {
  std::string name;
  FileKind kind;
};
// A folder's entries but "." and "..", in the host's order; a link in the
// folder's place is refused.
std::vector<FolderEntry> folder_entries(const std::string& path);

// The folder's path with every symbolic link and "..", "." resolved.
std::string canonical_folder(const std::string& path);

}  // namespace store

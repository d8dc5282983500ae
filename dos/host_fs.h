#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The host file system as the DOS layer sees it: host paths below a drive's
// folder, exact case. Case-insensitive DOS lookup is built on top of this, so
// the POSIX disk and the in-memory one used by tests behave the same. Every
// failure is thrown as dos::Error with a DOS code.

namespace dos {

// A host path inside a drive: the drive's folder and the path below it, in
// host spelling with '/' between names ("" for the folder itself). Whatever
// links lie on the way, a host service never reaches beyond the root: a link
// that leads out of it counts as one that leads nowhere, except that making
// or opening a file through it is Error{kAccessDenied}.
struct HostPath {
  HostPath(std::string root_folder, std::string path_below)
      : root(std::move(root_folder)), below(std::move(path_below)) {}
  // A plain host path, for set-ups and tests: the whole host is its drive.
  // Not explicit, so that they can name host files as they always have.
  HostPath(const std::string& whole);
  HostPath(const char* whole) : HostPath(std::string(whole)) {}

  // The path as one host path, for messages and the in-memory disk.
  std::string full() const;
  bool operator==(const HostPath&) const = default;

  std::string root;
  std::string below;
};

inline HostPath::HostPath(const std::string& whole) {
  const std::size_t start = whole.find_first_not_of('/');
  root = whole.empty() || whole.front() != '/' ? "." : "/";
  below = start == std::string::npos ? std::string() : whole.substr(start);
}

inline std::string HostPath::full() const {
  if (below.empty()) return root;
  return root.empty() || root.back() == '/' ? root + below : root + "/" + below;
}

struct HostEntry {
  std::string name;  // as spelled on the host
  bool directory = false;
  std::uint64_t size = 0;
  // Local civil time of the last change, in seconds from 1970-01-01 00:00
  // (DOS file times are local).
  std::int64_t mtime = 0;
};

enum class OpenMode {
  read,        // an existing file, for reading
  write,       // created, or emptied when it exists
  read_write,  // an existing file, or a new empty one when it is missing
};

class HostFile {
 public:
  virtual ~HostFile() = default;
  // Reads up to n bytes at the file position; 0 at the end.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  // Writes n bytes at the file position and returns how many the disk took;
  // fewer than n means the disk is full.
  virtual std::size_t write(const char* data, std::size_t n) = 0;
  // A write made while the program goes on: n bytes at the file position,
  // which stay as they are until finish_write(), and no other call on the
  // file comes between the two. This host writes them at once; one that can
  // write meanwhile does so.
  virtual void start_write(const char* data, std::size_t n) { started_ = write(data, n); }
  // Waits for the write started and gives what write() would have: the bytes
  // the disk took, or its failure thrown. 0 when none was started.
  virtual std::size_t finish_write() { return std::exchange(started_, 0); }
  virtual void seek(std::uint64_t position) = 0;
  virtual std::uint64_t length() = 0;

 private:
  std::size_t started_ = 0;
};

class HostFs {
 public:
  virtual ~HostFs() = default;
  // The entry at path, or nothing when it does not exist (a link that leads
  // nowhere or out of the drive included). A lookup wants the kind alone:
  // the time may be left 0 (scan() gives it).
  virtual std::optional<HostEntry> stat(const HostPath& path) = 0;
  // The entries of a folder whose names `keep` takes, without "." and "..",
  // each given to `each` in the host's order; a link is listed as what it
  // leads to, and left out when that is nothing or outside the drive. Only
  // the entries kept are looked at, and none is held once `each` has it, so
  // that a search in a big folder costs what it finds. `keep` sees every name
  // the folder holds, as names() lists them.
  virtual void scan(const HostPath& folder, const std::function<bool(std::string_view)>& keep,
                    const std::function<void(HostEntry&&)>& each) = 0;
  // Every entry of a folder, as scan() gives them.
  std::vector<HostEntry> list(const HostPath& folder);
  // Only the names, links of every kind among them, cheaper than list(); for
  // case-insensitive lookup. Nothing, having read no further, for a folder
  // that holds more than `most`.
  virtual std::optional<std::vector<std::string>> names_if_few(const HostPath& folder,
                                                               std::size_t most) = 0;
  // All the names, as names_if_few() gives them.
  std::vector<std::string> names(const HostPath& folder);
  // The place in `wanted` of the first name the folder holds as names()
  // would list it, or wanted.size() when it holds none of them: a few names
  // asked for cost the same in a folder of any size. It fails as names()
  // does.
  virtual std::size_t first_present(const HostPath& folder,
                                    const std::vector<std::string>& wanted) = 0;
  // Only regular files open: anything else (a folder, a pipe, a device) is
  // Error{kAccessDenied}, and finding that out never waits.
  virtual std::unique_ptr<HostFile> open(const HostPath& path, OpenMode mode) = 0;
  // What an open for reading of a name that may not be there came to: the
  // file, or none, and then whether the name is a link out of the drive,
  // which a lookup takes for nothing and an open refuses.
  struct Existing {
    std::unique_ptr<HostFile> file;
    bool leads_out = false;
  };
  // Opens an existing file for reading as open() does, in one go with the
  // look at the name; a name that is not there, or a link that leads
  // nowhere or out of the drive, is no file rather than a failure.
  virtual Existing open_existing(const HostPath& path) = 0;
  // Removes the name itself: a link goes, not what it leads to.
  virtual void remove(const HostPath& path) = 0;
  // Gives a file another name, in its folder or another one of the same
  // drive. As DOS does, it never replaces: a target that exists, like a
  // folder as the source, is Error{kAccessDenied}.
  virtual void rename(const HostPath& from, const HostPath& to) = 0;
  virtual std::uint64_t free_bytes(const HostPath& folder) = 0;
  // Drops what the disk keeps of folders it was asked about, for when names
  // may have been made, removed or renamed meanwhile (by this program or one
  // it started).
  virtual void forget_folders() {}
};

inline std::vector<std::string> HostFs::names(const HostPath& folder) {
  return names_if_few(folder, std::numeric_limits<std::size_t>::max()).value();
}

inline std::vector<HostEntry> HostFs::list(const HostPath& folder) {
  std::vector<HostEntry> entries;
  scan(
      folder, [](std::string_view) { return true; },
      [&](HostEntry&& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

}  // namespace dos

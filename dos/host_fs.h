#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The host file system as the DOS layer sees it: plain host paths, exact
// case. Case-insensitive DOS lookup is built on top of this, so the POSIX
// disk and the in-memory one used by tests behave the same. Every failure is
// thrown as dos::Error with a DOS code.

namespace dos {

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
  virtual void seek(std::uint64_t position) = 0;
  virtual std::uint64_t length() = 0;
};

class HostFs {
 public:
  virtual ~HostFs() = default;
  // The entry at path, or nothing when it does not exist.
  virtual std::optional<HostEntry> stat(const std::string& path) = 0;
  // The entries of a folder, without "." and "..", in the host's order.
  virtual std::vector<HostEntry> list(const std::string& folder) = 0;
  // Only the names, cheaper than list(); for case-insensitive lookup.
  virtual std::vector<std::string> names(const std::string& folder) = 0;
  virtual std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) = 0;
  virtual void remove(const std::string& path) = 0;
  // Gives a file another name, in its folder or another one of the same
  // drive. As DOS does, it never replaces: a target that exists, like a
  // folder as the source, is Error{kAccessDenied}.
  virtual void rename(const std::string& from, const std::string& to) = 0;
  virtual std::uint64_t free_bytes(const std::string& folder) = 0;
};

}  // namespace dos

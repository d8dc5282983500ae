#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dos/posix/testing.h"

// A temporary folder for the end-to-end tests, removed with everything in it
// when it goes.

namespace e2e {

using dos::Medium;

class TempDir {
 public:
  // Below TMPDIR (or /tmp); for Medium::memory below /dev/shm when it is a
  // folder this process may write, else like Medium::disk. Throws when the
  // folder cannot be made.
  explicit TempDir(Medium medium = Medium::disk) : folder_(medium), path_(folder_.path()) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return folder_.path(); }
  // Path of a file below the folder ("BOX/mail/00000001.MES").
  std::string operator/(const std::string& relative) const { return folder_ / relative; }
  // Writes a file below the folder, making its parent folders; 0755 makes a
  // script that can run.
  void write(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
  // Removes a file or an empty folder; throws when there is none.
  void remove(const std::string& relative) const;
  void make_folder(const std::string& relative) const;
  // The content of a file below the folder; throws when it is missing.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Every path below the folder, sorted, folders with a trailing '/'.
  std::vector<std::string> tree() const;

 private:
  dos::TempFolder folder_;
  const std::string& path_;
};

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder);

// What a box's tree (TempDir::tree) holds beyond `expected` and what it
// lacks of it, in words; empty when the two are the same.
std::string tree_problem(const std::vector<std::string>& expected,
                         const std::vector<std::string>& tree);

}  // namespace e2e

#pragma once

#include <map>
#include <string>
#include <vector>

// Helpers for the end-to-end tests: a temporary folder, and running one of
// the built binaries (dosrun, command, mbxlist, mbxread) as a user would.

namespace e2e {

// A fresh folder below the system's temporary folder, removed when it goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a file below the folder ("BOX/mail/00000001.MES").
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file below the folder, making its parent folders.
  void write(const std::string& relative, const std::string& content) const;
  void make_folder(const std::string& relative) const;
  // The content of a file below the folder; throws when it is missing.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Every path below the folder, sorted, folders with a trailing '/'.
  std::vector<std::string> tree() const;

 private:
  std::string path_;
};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Everything left to read on a descriptor, up to its end or an error.
std::string drain(int fd);

// The folder the binaries were built into (PKTBX_BIN, set by CTest).
std::string bin_dir();

// Runs bin_dir()/program with the arguments, in the folder cwd, with the
// environment of the test plus `env` (an empty value removes the variable),
// standard input from /dev/null, output captured; gives up after 20 seconds.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& cwd, const std::map<std::string, std::string>& env = {});

}  // namespace e2e

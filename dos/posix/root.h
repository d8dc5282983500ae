#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/descriptor.h"

// A drive's folder held open, and paths below it opened so that they never
// leave it, whatever links lie on the way: the folder of a drive is a box
// the programs cannot reach out of.

namespace dos {

class PosixRoot {
 public:
  // Opens the folder, which may itself be reached through links; is_open()
  // says whether that worked, and errno why not.
  explicit PosixRoot(std::string folder);
  bool is_open() const { return fd_.get() >= 0; }
  // The folder itself, as an O_PATH descriptor.
  int fd() const { return fd_.get(); }

  // Opens `below` (names joined by '/', "" for the folder itself) as
  // openat(2) does with flags and mode, following every link on the way and
  // the last name's too; -1 and errno when it cannot, EXDEV for a path that
  // would leave the folder, ELOOP after too many links. with_openat2 says
  // whether to ask the kernel to keep to the folder (openat2 with
  // RESOLVE_BENEATH); it is cleared when the kernel has no such call, and
  // then, or when it is false, the path is walked name by name.
  int open(const std::string& below, int flags, mode_t mode, bool& with_openat2);

 private:
  int walk(const std::string& below, int flags, mode_t mode);
  // The names below the folder that an absolute link target stands for;
  // nothing when it lies elsewhere.
  std::optional<std::vector<std::string>> inside(std::string_view target);

  std::string folder_;
  util::Descriptor fd_;
  std::optional<std::vector<std::string>> real_;  // the names of the folder's real path
};

}  // namespace dos

#pragma once

#include <string>
#include <vector>

#include "command/name_order.h"
#include "dos/dos.h"

// The entries a dir lists, in its order: the host's, or name order. On
// Linux they are found once and held. A real-mode program has no room for
// the entries of a big folder, and a search goes over the folder each time
// they are given out; a listing in name order takes a pass for each run of
// as many entries as there is room for. No program changes the folder in
// the meantime: the drive is locked.

namespace command {

class DirEntries {
 public:
  // A folder that is missing or cannot be read, and a name DOS refuses, have
  // no entries.
  DirEntries(dos::Dos& dos, const std::string& pattern, bool sorted);
  bool empty() const;
  void each(const EntrySink& sink) const;

 private:
#if PKTBX_REAL_MODE
  std::string search_;  // the full path, "" for none
  bool sorted_;
  bool empty_ = true;
#else
  std::vector<dos::FoundEntry> entries_;
#endif
};

}  // namespace command

#pragma once

#include <cstdint>
#include <string>

#include "dos/found_entry.h"

// A search of a folder as DOS does it (functions 4Eh and 4Fh), an entry at a
// time and holding none: for a folder of more entries than the heap has
// room for, which a listing goes over again and again.

namespace realmode {

class Search {
 public:
  // For the full DOS path `pattern`, which must outlive the search.
  explicit Search(const std::string& pattern) : pattern_(pattern) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // The next entry that matches, in DOS's order, which stays the same while
  // the folder does; "." and ".." are left out. False at the end. A missing
  // folder fails with DOS's code; no match is no entries.
  bool next(dos::FoundEntry& entry);

 private:
  // The search record DOS fills, and keeps its place in.
  struct [[gnu::packed]] Record {
    std::uint8_t reserved[21];
    std::uint8_t attribute;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t size;
    char name[13];
    std::uint8_t pad[3];
  };

  const std::string& pattern_;
  Record record_{};
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace realmode

#pragma once

#include <cstddef>
#include <functional>

#include "dos/found_entry.h"

// The listing's name order, and a way to give out a folder's entries in it
// without holding them all: a real-mode program has room for some 1,400
// entries, and a mail folder may hold many times that.

namespace command {

// Name order: the name, then the extension, in plain byte order; entries of
// one name by their `order`, which makes it total.
inline bool listed_before(const dos::FoundEntry& a, const dos::FoundEntry& b) {
  const std::uint64_t a_name = a.name.order_key();
  const std::uint64_t b_name = b.name.order_key();
  if (a_name != b_name) return a_name < b_name;
  const std::uint64_t a_ext = a.ext.order_key();
  const std::uint64_t b_ext = b.ext.order_key();
  if (a_ext != b_ext) return a_ext < b_ext;
  return a.order < b.order;
}

// listed_before as a type, which a sort takes in rather than calling it.
struct ListedBefore {
  bool operator()(const dos::FoundEntry& a, const dos::FoundEntry& b) const {
    return listed_before(a, b);
  }
};

using EntrySink = std::function<void(const dos::FoundEntry&)>;
// One search over a folder, each entry to the sink, in the same order every
// time it runs.
using FolderSearch = std::function<void(const EntrySink&)>;

// Gives the entries of the search to `sink` in name order, entries of one
// name in the search's order (as sort_by_name does), holding at most `room`
// of them (at least one): each pass over the search keeps the `room` entries
// that come first after the last one given out. The order being total, no
// pass gives out an entry twice or passes one over.
void in_name_order(const FolderSearch& search, std::size_t room, const EntrySink& sink);

}  // namespace command

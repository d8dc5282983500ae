/*
 * Trades repeated searches for memory: each pass picks a batch through a bounded heap, sorts it
 * and hands it to the sink, and the batch's last entry is the lower bound of the next pass.
 */
#include "command/name_order.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace command {

void in_name_order(const FolderSearch& search, std::size_t room, const EntrySink& sink) {
  room = std::max<std::size_t>(room, 1);
  std::vector<dos::FoundEntry> next;
  next.reserve(room);
  std::optional<dos::FoundEntry> last;
  while (true) {
    next.clear();
    std::size_t left = 0;
    std::uint32_t order = 0;
    search([&](const dos::FoundEntry& found) {
      dos::FoundEntry entry = found;
      entry.order = order++;
      // Numbering restarts with each pass, so entries already given out compare equal to or before
      // last and drop out here.
      if (last && !listed_before(*last, entry)) return;
      ++left;
      // Once full, a heap whose top is the one to drop first.
      if (next.size() < room) {
        next.push_back(entry);
        if (next.size() == room) std::make_heap(next.begin(), next.end(), ListedBefore{});
      } else if (listed_before(entry, next.front())) {
        std::pop_heap(next.begin(), next.end(), ListedBefore{});
        next.back() = entry;
        std::push_heap(next.begin(), next.end(), ListedBefore{});
      }
    });
    std::sort(next.begin(), next.end(), ListedBefore{});
    for (const dos::FoundEntry& entry : next) sink(entry);
    // With room 3 and 7 entries, left is 7, 4, then 1, which ends the loop; an empty search
    // returns here, before next.back().
    if (left <= room) return;
    last = next.back();
  }
}

}  // namespace command

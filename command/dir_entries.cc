/*
 * Finds the entries that match a pattern and hands them to a sink one by one, in one of two
 * builds. The real-mode build keeps only the search path and searches again whenever entries are
 * wanted; the other fills a vector in the constructor, sorted there if asked, and each just walks
 * it.
 */
#include "command/dir_entries.h"

#include <cstddef>

#include "command/listing.h"
#include "dos/trap.h"

#if PKTBX_REAL_MODE
#include "dos/realmode/heap.h"
#include "dos/realmode/search.h"
#endif

namespace command {

#if PKTBX_REAL_MODE

namespace {

// Kept free while a pass holds its entries, for what the search and the
// output ask of the heap on the way.
constexpr std::size_t kSpareBytes = 4096;

}  // namespace

DirEntries::DirEntries(dos::Dos& dos, const std::string& pattern, bool sorted) : sorted_(sorted) {
  dos::attempt(
      [&] {
        const dos::DosPath full = dos.full_path(pattern, dos::NameUse::pattern);
        if (full.components.empty()) return;
        const std::string text = full.text();
        dos::FoundEntry entry;
        // One probe answers empty() without holding any entries. If it faults, empty_ stays true
        // and each() never searches.
        empty_ = !realmode::Search(text).next(entry);
        search_ = text;
      },
      [](const dos::Fault& fault) { dos::refusal_code(fault); });
}

bool DirEntries::empty() const { return empty_; }

void DirEntries::each(const EntrySink& sink) const {
  if (empty_) return;
  // Every call opens a new search from the first entry, which lets in_name_order go over the
  // folder repeatedly.
  const FolderSearch search = [this](const EntrySink& found) {
    realmode::Search search(search_);
    dos::FoundEntry entry;
    while (search.next(entry)) found(entry);
  };
  if (!sorted_) {
    search(sink);
    return;
  }
  const std::size_t free = realmode::largest_free();
  // With 20096 bytes free, 16000 are shared out among entries. At 4096 or less the unsigned
  // subtraction could wrap, so room is set to 1 instead.
  const std::size_t room = free > kSpareBytes ? (free - kSpareBytes) / sizeof(dos::FoundEntry) : 1;
  in_name_order(search, room, sink);
}

#else

DirEntries::DirEntries(dos::Dos& dos, const std::string& pattern, bool sorted) {
  dos::attempt([&] { entries_ = dos.find(pattern); },
               [](const dos::Fault& fault) { dos::refusal_code(fault); });
  if (sorted) sort_by_name(entries_);
}

bool DirEntries::empty() const { return entries_.empty(); }

void DirEntries::each(const EntrySink& sink) const {
  for (const dos::FoundEntry& entry : entries_) sink(entry);
}

#endif

}  // namespace command

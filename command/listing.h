#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/listing_writer.h"
#include "dos/found_entry.h"

// The directory listing as the interpreter writes it, in the MS-DOS 6 layout.
// Pure functions of the entries and the facts of the header, so the layout
// can be checked byte for byte. Every line ends with CR LF.

namespace command {

struct ListingHeader {
  char drive = 'C';
  std::string serial;     // "1A2B-3C4D"
  std::string directory;  // "C:\BOX\MAIL"
  std::uint64_t bytes_free = 0;
};

// 1234567 -> "1,234,567".
std::string with_separators(std::uint64_t value);

// A local civil time in seconds from 1970-01-01 00:00 as "MM-DD-YY" and the
// 12-hour time right-aligned in six columns (" 6:22a", "10:55p").
std::string listing_date(std::int64_t mtime);
std::string listing_time(std::int64_t mtime);

// One entry: "00001200 MES         1,234 12-20-26  10:55p".
std::string entry_line(const dos::FoundEntry& entry);

// Where a listing goes, a piece at a time: whole lines, a few dozen KiB
// together, so that a listing of a million entries is never held whole.
using ListingOutput = std::function<void(std::string_view)>;

// A listing written as its entries come, for entries that are never all
// held at once: the head when it starts, a line per entry, and at the end
// the count lines, or "File not found" when there was none.
class ListingLines {
 public:
  // Without a header, the bare listing: "NAME.EXT" per entry.
  ListingLines(std::optional<ListingHeader> header, const ListingOutput& out);
  ListingLines(const ListingLines&) = delete;
  ListingLines& operator=(const ListingLines&) = delete;
  void add(const dos::FoundEntry& entry);
  void finish();

 private:
  // A piece goes out once it is big enough.
  void line_done();
  void flush();

  const ListingOutput& out_;
  std::optional<ListingHeader> header_;
  std::string text_;
  EntryWriter writer_;
  std::uint64_t count_ = 0;
  std::uint64_t total_ = 0;
};

// The whole listing: header, one line per entry, count and free lines; with
// no entries the header and "File not found".
void write_full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries,
                        const ListingOutput& out);
std::string full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries);

// "NAME.EXT" per entry, or "File not found".
void write_bare_listing(const std::vector<dos::FoundEntry>& entries, const ListingOutput& out);
std::string bare_listing(const std::vector<dos::FoundEntry>& entries);

// Name order: the name, then the extension, in plain byte order; entries of
// one name keep their order. Uses the entries' `order`.
void sort_by_name(std::vector<dos::FoundEntry>& entries);

}  // namespace command

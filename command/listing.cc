/*
 * Lays out a directory listing as text, either with a header and totals or as bare names.
 * ListingLines gathers lines in text_ and hands them on once they reach kPiece, so the calls go:
 * constructor, add for each entry, then finish once. The write_ functions drive it over a vector,
 * and their string counterparts run them with an output that appends each piece. Sorting is a
 * separate step: entries are listed in the order they are given.
 */
#include "command/listing.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "command/listing_writer.h"
#include "command/name_order.h"
#include "dos/buffer_sizes.h"

namespace command {

namespace {

constexpr std::string_view kEnd = "\r\n";

// A listing goes out in pieces of about this size.
constexpr std::size_t kPiece = dos::kListingPieceBytes;

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string gathered(const std::function<void(const ListingOutput&)>& write) {
  std::string all;
  write([&](std::string_view piece) { all.append(piece); });
  return all;
}

}  // namespace

std::string with_separators(std::uint64_t value) {
  char digits[kSeparatedDigitsRoom];
  char* const end = digits + sizeof digits;
  const char* const begin = put_separated_digits(value, end);
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

std::string listing_date(std::int64_t mtime) {
  char text[8];
  put_date(text, floor_div(mtime, kSecondsPerDay));
  // The length is passed because eight characters leave no room for an ending zero.
  return std::string(text, sizeof text);
}

std::string listing_time(std::int64_t mtime) {
  char text[6];
  put_time(text, mtime);
  return std::string(text, sizeof text);
}

std::string entry_line(const dos::FoundEntry& entry) {
  std::string line;
  EntryWriter().append(line, entry);
  return line;
}

// Keeps a reference to out, so that function must outlive this object. The head is only put in
// text_ here and goes out with the first piece.
ListingLines::ListingLines(std::optional<ListingHeader> header, const ListingOutput& out)
    : out_(out), header_(std::move(header)) {
  text_.reserve(kPiece + 128);
  if (!header_) return;
  text_.append(kEnd);
  text_.append(" Volume in drive ").append(1, header_->drive).append(" has no label").append(kEnd);
  text_.append(" Volume Serial Number is ").append(header_->serial).append(kEnd);
  text_.append(" Directory of ").append(header_->directory).append(kEnd);
  text_.append(kEnd);
}

void ListingLines::add(const dos::FoundEntry& entry) {
  ++count_;
  if (!header_) {
    text_.append(entry.name);
    if (!entry.ext.empty()) text_.append(".").append(entry.ext);
  } else {
    writer_.append(text_, entry);
    // A folder counts in count_ but adds nothing to the bytes.
    if (!entry.directory) total_ += entry.size;
  }
  text_.append(kEnd);
  line_done();
}

// Must be called at the end: no destructor sends what is still in text_. With no entries, the head
// goes out followed by "File not found", without the count and free lines.
void ListingLines::finish() {
  if (count_ == 0) {
    text_.append("File not found").append(kEnd);
  } else if (header_) {
    // 9 columns, 8 for " file(s)" and 15 make 32, the width of the free bytes below, so both byte
    // figures end in the same column.
    text_.append(right_aligned(std::to_string(count_), 9))
        .append(" file(s)")
        .append(right_aligned(with_separators(total_), 15))
        .append(" bytes")
        .append(kEnd);
    text_.append(right_aligned(with_separators(header_->bytes_free), 32))
        .append(" bytes free")
        .append(kEnd);
  }
  flush();
}

void ListingLines::line_done() {
  if (text_.size() >= kPiece) flush();
}

// out_ gets a view of text_, which is cleared right after, so it must use or copy the piece before
// it returns.
void ListingLines::flush() {
  if (!text_.empty()) out_(text_);
  text_.clear();
}

void write_full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries,
                        const ListingOutput& out) {
  ListingLines lines(header, out);
  for (const dos::FoundEntry& entry : entries) lines.add(entry);
  lines.finish();
}

std::string full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries) {
  return gathered([&](const ListingOutput& out) { write_full_listing(header, entries, out); });
}

void write_bare_listing(const std::vector<dos::FoundEntry>& entries, const ListingOutput& out) {
  ListingLines lines(std::nullopt, out);
  for (const dos::FoundEntry& entry : entries) lines.add(entry);
  lines.finish();
}

std::string bare_listing(const std::vector<dos::FoundEntry>& entries) {
  return gathered([&](const ListingOutput& out) { write_bare_listing(entries, out); });
}

void sort_by_name(std::vector<dos::FoundEntry>& entries) {
  const auto by_name = [](const dos::FoundEntry& a, const dos::FoundEntry& b) {
    return std::tie(a.name, a.ext) < std::tie(b.name, b.ext);
  };
  // The numbering below is cast to 32 bits; with more entries it would wrap and entries of one
  // name could change places.
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::stable_sort(entries.begin(), entries.end(), by_name);
    return;
  }
  // A stable sort would take room for half the entries again; numbered, a
  // sort in place keeps entries of one name in their order as well.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].order = static_cast<std::uint32_t>(i);
  }
  std::sort(entries.begin(), entries.end(), ListedBefore{});
}

}  // namespace command

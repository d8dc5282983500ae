#include "command/listing.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "command/listing_writer.h"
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

// Lines gathered into pieces for the output.
class Pieces {
 public:
  explicit Pieces(const ListingOutput& out) : out_(out) { text_.reserve(kPiece + 128); }
  std::string& text() { return text_; }
  // After each line: a piece goes once it is big enough.
  void line_done() {
    if (text_.size() >= kPiece) flush();
  }
  void flush() {
    if (!text_.empty()) out_(text_);
    text_.clear();
  }

 private:
  const ListingOutput& out_;
  std::string text_;
};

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

void write_full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries,
                        const ListingOutput& out) {
  Pieces pieces(out);
  std::string& text = pieces.text();
  text.append(kEnd);
  text.append(" Volume in drive ").append(1, header.drive).append(" has no label").append(kEnd);
  text.append(" Volume Serial Number is ").append(header.serial).append(kEnd);
  text.append(" Directory of ").append(header.directory).append(kEnd);
  text.append(kEnd);
  if (entries.empty()) {
    text.append("File not found").append(kEnd);
    pieces.flush();
    return;
  }
  EntryWriter writer;
  std::uint64_t total = 0;
  for (const dos::FoundEntry& entry : entries) {
    writer.append(text, entry);
    text.append(kEnd);
    pieces.line_done();
    if (!entry.directory) total += entry.size;
  }
  text.append(right_aligned(std::to_string(entries.size()), 9))
      .append(" file(s)")
      .append(right_aligned(with_separators(total), 15))
      .append(" bytes")
      .append(kEnd);
  text.append(right_aligned(with_separators(header.bytes_free), 32))
      .append(" bytes free")
      .append(kEnd);
  pieces.flush();
}

std::string full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries) {
  return gathered([&](const ListingOutput& out) { write_full_listing(header, entries, out); });
}

void write_bare_listing(const std::vector<dos::FoundEntry>& entries, const ListingOutput& out) {
  Pieces pieces(out);
  std::string& text = pieces.text();
  if (entries.empty()) text.append("File not found").append(kEnd);
  for (const dos::FoundEntry& entry : entries) {
    text.append(entry.name);
    if (!entry.ext.empty()) text.append(".").append(entry.ext);
    text.append(kEnd);
    pieces.line_done();
  }
  pieces.flush();
}

std::string bare_listing(const std::vector<dos::FoundEntry>& entries) {
  return gathered([&](const ListingOutput& out) { write_bare_listing(entries, out); });
}

void sort_by_name(std::vector<dos::FoundEntry>& entries) {
  const auto by_name = [](const dos::FoundEntry& a, const dos::FoundEntry& b) {
    return std::tie(a.name, a.ext) < std::tie(b.name, b.ext);
  };
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::stable_sort(entries.begin(), entries.end(), by_name);
    return;
  }
  // A stable sort would take room for half the entries again; numbered, a
  // sort in place keeps entries of one name in their order as well.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].order = static_cast<std::uint32_t>(i);
  }
  std::sort(entries.begin(), entries.end(), [](const dos::FoundEntry& a, const dos::FoundEntry& b) {
    const std::uint64_t a_name = a.name.order_key();
    const std::uint64_t b_name = b.name.order_key();
    if (a_name != b_name) return a_name < b_name;
    const std::uint64_t a_ext = a.ext.order_key();
    const std::uint64_t b_ext = b.ext.order_key();
    if (a_ext != b_ext) return a_ext < b_ext;
    return a.order < b.order;
  });
}

}  // namespace command

#include "command/listing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "command/listing_writer.h"

namespace command {

namespace {

constexpr std::string_view kEnd = "\r\n";

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// A name or extension as a number that orders as its bytes do: the bytes
// from the most significant end, zeros after the end. Nothing when a NUL or
// the length would make two different texts equal.
std::optional<std::uint64_t> order_key(std::string_view text, std::size_t width) {
  if (text.size() > width) return std::nullopt;
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    if (i < text.size() && byte == 0) return std::nullopt;
    key = key << 8 | byte;
  }
  return key;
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

std::string full_listing(const ListingHeader& header, const std::vector<dos::FoundEntry>& entries) {
  std::string out;
  out.append(kEnd);
  out.append(" Volume in drive ").append(1, header.drive).append(" has no label").append(kEnd);
  out.append(" Volume Serial Number is ").append(header.serial).append(kEnd);
  out.append(" Directory of ").append(header.directory).append(kEnd);
  out.append(kEnd);
  if (entries.empty()) {
    out.append("File not found").append(kEnd);
    return out;
  }
  // An entry line is 43 columns and its line end.
  out.reserve(out.size() + entries.size() * 45 + 128);
  EntryWriter writer;
  std::uint64_t total = 0;
  for (const dos::FoundEntry& entry : entries) {
    writer.append(out, entry);
    out.append(kEnd);
    if (!entry.directory) total += entry.size;
  }
  out.append(right_aligned(std::to_string(entries.size()), 9))
      .append(" file(s)")
      .append(right_aligned(with_separators(total), 15))
      .append(" bytes")
      .append(kEnd);
  out.append(right_aligned(with_separators(header.bytes_free), 32))
      .append(" bytes free")
      .append(kEnd);
  return out;
}

std::string bare_listing(const std::vector<dos::FoundEntry>& entries) {
  if (entries.empty()) return "File not found" + std::string(kEnd);
  std::string out;
  for (const dos::FoundEntry& entry : entries) {
    out.append(entry.name);
    if (!entry.ext.empty()) out.append(".").append(entry.ext);
    out.append(kEnd);
  }
  return out;
}

void sort_by_name(std::vector<dos::FoundEntry>& entries) {
  // Entries are big and their names short: sorting small keys and moving
  // each entry once is several times quicker than a stable sort of the
  // entries for a folder of many thousand. The position breaks ties, which
  // keeps the sort stable.
  struct Key {
    std::uint64_t name;
    std::uint64_t ext;
    std::size_t position;
    bool operator<(const Key& other) const {
      return std::tie(name, ext, position) < std::tie(other.name, other.ext, other.position);
    }
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto name = order_key(entries[i].name, 8);
    const auto ext = order_key(entries[i].ext, 3);
    if (!name || !ext) {
      // Not an 8.3 name as DOS reports it: compare the texts themselves.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const dos::FoundEntry& a, const dos::FoundEntry& b) {
                         return std::tie(a.name, a.ext) < std::tie(b.name, b.ext);
                       });
      return;
    }
    keys.push_back(Key{*name, *ext, i});
  }
  std::sort(keys.begin(), keys.end());
  // Slot i takes the entry at keys[i].position. Moved cycle by cycle, in
  // place, so the entries are not held twice; a slot done points at itself.
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].position == start) continue;
    dos::FoundEntry first = std::move(entries[start]);
    std::size_t slot = start;
    while (keys[slot].position != start) {
      const std::size_t from = keys[slot].position;
      entries[slot] = std::move(entries[from]);
      keys[slot].position = slot;
      slot = from;
    }
    entries[slot] = std::move(first);
    keys[slot].position = slot;
  }
}

}  // namespace command

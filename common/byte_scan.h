#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

// Finding the first stop byte of a text, a word at a time: text is mostly
// plain bytes, and the item rules take them a run at a time. Kept inline,
// since the scan sits in the innermost loop of every item read.

namespace common {

// Bytes that end a run of plain bytes. Every stop byte is a control byte or
// the one printable byte given, which lets a scan pass eight plain bytes at
// once.
struct StopSet {
  std::array<bool, 256> stops{};
  char printable = 0;
};

constexpr StopSet stop_set(char printable, std::initializer_list<char> controls) {
  StopSet set;
  set.printable = printable;
  set.stops[static_cast<unsigned char>(printable)] = true;
  for (const char c : controls) set.stops[static_cast<unsigned char>(c)] = true;
  return set;
}

namespace internal {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// Sets the high bit of every byte of the word that is a control byte or the
// printable stop. The lowest flagged byte is always one of them; above a
// flagged byte a borrow may flag a plain one too, and no stop goes unflagged.
// (A byte from 0x80 up is never flagged: neither it nor it with the
// printable's bits flipped is below 0x80.)
inline std::uint64_t candidates(std::uint64_t word, std::uint64_t printables) {
  const std::uint64_t other = word ^ printables;
  return ((word - kOnes * 0x20) | (other - kOnes)) & ~(word & other) & kHighs;
}

inline std::uint64_t load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first stop among the flagged bytes of the word at p, or 8 for none.
inline std::size_t first_stop(const char* p, std::uint64_t flags, const StopSet& set) {
  for (; flags != 0; flags &= flags - 1) {
    const auto at = static_cast<std::size_t>(std::countr_zero(flags) / 8);
    if (set.stops[static_cast<unsigned char>(p[at])]) return at;
  }
  return 8;
}

}  // namespace internal

// The length of the run of plain bytes at the start of bytes. Sixteen bytes
// are looked at a time, and only a flagged byte is looked up in the set (a
// tab, say, is a control byte but may be no stop).
inline std::size_t plain_run(std::string_view bytes, const StopSet& set) {
  using internal::candidates;
  using internal::first_stop;
  using internal::load;
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t printables = internal::kOnes * static_cast<unsigned char>(set.printable);
    for (; i + 16 <= n; i += 16) {
      const std::uint64_t low = candidates(load(p + i), printables);
      const std::uint64_t high = candidates(load(p + i + 8), printables);
      if ((low | high) == 0) continue;
      if (const std::size_t at = first_stop(p + i, low, set); at < 8) return i + at;
      if (const std::size_t at = first_stop(p + i + 8, high, set); at < 8) return i + 8 + at;
    }
    if (i + 8 <= n) {
      if (const std::size_t at = first_stop(p + i, candidates(load(p + i), printables), set);
          at < 8) {
        return i + at;
      }
      i += 8;
    }
  }
  while (i < n && !set.stops[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

}  // namespace common

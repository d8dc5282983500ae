#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Finding the first stop byte of a text, many bytes at a time: text is
// mostly plain bytes, and the item rules take them a run at a time. Kept
// inline, since the scan sits in the innermost loop of every item read.
//
// Two scans give the same answers: sixteen bytes a step with SSE2 where the
// compiler targets it, and eight bytes in a machine word everywhere else.
// Which one a build uses is settled when compiling; both are compiled where
// SSE2 is, so that the tests hold each against the other.

namespace common {

// Bytes that end a run of plain bytes. Every stop byte is a control byte
// (below 0x20) or the one printable byte given, from 0x20 to 0x3F, which
// lets a scan pass many plain bytes at once.
struct StopSet {
  std::array<bool, 256> stops{};
  char printable = 0;
};

// Never defined: a stop set that calls one cannot be made when compiling.
void a_stop_byte_other_than_the_printable_one();
void a_printable_stop_outside_0x20_to_0x3f();

// Made when compiling, so that a byte the scans cannot flag is refused there.
consteval StopSet stop_set(char printable, std::initializer_list<char> controls) {
  StopSet set;
  if (static_cast<unsigned char>(printable) < 0x20 ||
      static_cast<unsigned char>(printable) > 0x3F) {
    a_printable_stop_outside_0x20_to_0x3f();
  }
  set.printable = printable;
  set.stops[static_cast<unsigned char>(printable)] = true;
  for (const char c : controls) {
    if (static_cast<unsigned char>(c) >= 0x20) a_stop_byte_other_than_the_printable_one();
    set.stops[static_cast<unsigned char>(c)] = true;
  }
  return set;
}

namespace internal {

namespace words {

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

// The high bit of every byte of x that is zero, and of no other: no byte's
// sum reaches the next.
inline std::uint64_t zero_bytes(std::uint64_t x) {
  return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// Bit k set when byte k of the 64 at p is a control byte or the printable
// stop: exactly those, unlike candidates, so that a mask may be kept past
// the first of them.
inline std::uint64_t flags_of_64(const char* p, std::uint64_t printables) {
  std::uint64_t flags = 0;
  for (std::size_t at = 0; at < 64; at += 8) {
    const std::uint64_t word = load(p + at);
    const std::uint64_t highs = zero_bytes(word & kOnes * 0xE0) | zero_bytes(word ^ printables);
    // Each byte's high bit to one bit of the top byte, in order.
    flags |= ((highs >> 7) * 0x0102040810204080 >> 56) << at;
  }
  return flags;
}

}  // namespace words

// The first stop of the text from begin to end, or end for none: eight
// bytes in a machine word, sixteen a step. The word arithmetic wants the
// lowest address in the lowest byte, so elsewhere a byte at a time.
inline const char* find_stop_words(const char* const begin, const char* const end,
                                   const StopSet& set) {
  const char* p = begin;
  if constexpr (std::endian::native == std::endian::little) {
    using words::candidates;
    using words::load;
    const std::uint64_t printables = words::kOnes * static_cast<unsigned char>(set.printable);
    for (; end - p >= 16; p += 16) {
      const std::uint64_t low = candidates(load(p), printables);
      const std::uint64_t high = candidates(load(p + 8), printables);
      if ((low | high) == 0) continue;
      if (const std::size_t at = words::first_stop(p, low, set); at < 8) return p + at;
      if (const std::size_t at = words::first_stop(p + 8, high, set); at < 8) return p + 8 + at;
    }
    if (end - p >= 8) {
      const std::uint64_t flags = candidates(load(p), printables);
      if (const std::size_t at = words::first_stop(p, flags, set); at < 8) return p + at;
      p += 8;
    }
  }
  while (p != end && !set.stops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

#if defined(__SSE2__)

namespace sse2 {

// Bit k is set when byte k of the sixteen at p is a control byte or the
// printable stop: an unsigned minimum with 0x1F leaves exactly the control
// bytes as they were.
inline unsigned candidates(const char* p, __m128i top_control, __m128i printable) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, top_control), x);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(x, printable))));
}

// Bit k set when byte k of the 64 at p is a control byte or the printable
// stop. With the printable's low bits flipped to a blank's, those are
// exactly the bytes up to 0x20, and an unsigned saturating add of 0x5F sets
// the top bit of every other byte and of none of them.
inline std::uint64_t flags_of_64(const char* p, __m128i flip, __m128i to_top) {
  const auto others_at = [&](std::size_t offset) {
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)), flip);
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_adds_epu8(x, to_top)))}
           << offset;
  };
  // Paired so that the last sixteen wait on two ORs, not three.
  return ~((others_at(0) | others_at(16)) | (others_at(32) | others_at(48)));
}

}  // namespace sse2

// The first stop of the text from begin to end, or end for none. While the
// end is far, four steps go between looks at it.
inline const char* find_stop_sse2(const char* const begin, const char* const end,
                                  const StopSet& set) {
  const __m128i top_control = _mm_set1_epi8(0x1F);
  const __m128i printable = _mm_set1_epi8(set.printable);
  const auto flags_at = [&](const char* q) { return sse2::candidates(q, top_control, printable); };
  const char* p = begin;
  for (;;) {
    unsigned flags = 0;
    if (end - p >= 64) {
      if ((flags = flags_at(p)) == 0) {
        if ((flags = flags_at(p + 16)) != 0) {
          p += 16;
        } else if ((flags = flags_at(p + 32)) != 0) {
          p += 32;
        } else if ((flags = flags_at(p + 48)) != 0) {
          p += 48;
        } else {
          p += 64;
          continue;
        }
      }
    } else if (end - p >= 16) {
      if ((flags = flags_at(p)) == 0) {
        p += 16;
        continue;
      }
    } else if (p == end) {
      return end;
    } else if (end - begin >= 16) {
      // The last sixteen bytes, which overlap those already passed: their
      // flags are dropped rather than a byte read beyond the text.
      const auto seen = static_cast<unsigned>(16 - (end - p));
      p = end - 16;
      flags = flags_at(p) >> seen << seen;
      if (flags == 0) return end;
    } else {
      while (p != end && !set.stops[static_cast<unsigned char>(*p)]) ++p;
      return p;
    }
    // A flagged control byte may be no stop (a tab, say).
    do {
      const char* const at = p + std::countr_zero(std::uint64_t{flags});
      if (set.stops[static_cast<unsigned char>(*at)]) return at;
      flags &= flags - 1;
    } while (flags != 0);
    p += 16;
  }
}

#endif

inline std::uint64_t flags_of_64_words(const char* p, const StopSet& set) {
  return words::flags_of_64(p, words::kOnes * static_cast<unsigned char>(set.printable));
}

#if defined(__SSE2__)
inline std::uint64_t flags_of_64_sse2(const char* p, const StopSet& set) {
  return sse2::flags_of_64(p, _mm_set1_epi8(static_cast<char>(set.printable ^ 0x20)),
                           _mm_set1_epi8(0x5F));
}
#endif

}  // namespace internal

// The first stop of the text from begin to end, or end for none.
inline const char* find_stop(const char* begin, const char* end, const StopSet& set) {
#if defined(__SSE2__)
  return internal::find_stop_sse2(begin, end, set);
#else
  return internal::find_stop_words(begin, end, set);
#endif
}

// Which of the 64 bytes at p (all of them there to read) may be stops: bit
// k is set when byte k is a control byte or the printable stop, which need
// not be in the set (a tab, say). A text of short items takes one look per
// item this way, wherever its end falls, and a mask shifted on is the next
// item's look as far as it reaches.
inline std::uint64_t flags_of_64(const char* p, const StopSet& set) {
#if defined(__SSE2__)
  return internal::flags_of_64_sse2(p, set);
#else
  return internal::flags_of_64_words(p, set);
#endif
}

// The length of the run of plain bytes at the start of bytes.
inline std::size_t plain_run(std::string_view bytes, const StopSet& set) {
  return static_cast<std::size_t>(find_stop(bytes.data(), bytes.data() + bytes.size(), set) -
                                  bytes.data());
}

}  // namespace common

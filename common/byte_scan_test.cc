#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {
namespace {

constexpr StopSet kStops = stop_set(',', {'\r', '\x1a'});

using Scan = const char* (*)(const char*, const char*, const StopSet&);

struct NamedScan {
  const char* name;
  Scan scan;
};

// The length of the run before the first stop, by each scan.
std::size_t run_by(const NamedScan& scan, std::string_view bytes) {
  return static_cast<std::size_t>(scan.scan(bytes.data(), bytes.data() + bytes.size(), kStops) -
                                  bytes.data());
}

// The same, a byte at a time.
std::size_t byte_by_byte(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && !kStops.stops[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

// Every scan this machine can run: the build uses one of them, and each
// must give what the other gives.
std::vector<NamedScan> scans() {
  std::vector<NamedScan> all = {{"words", internal::find_stop_words}};
#if defined(__SSE2__)
  all.push_back({"sse2", internal::find_stop_sse2});
#endif
  return all;
}

// Every length around the steps of the scans (eight, sixteen and sixty-four
// bytes, and the last sixteen that overlap the bytes passed), filled with
// bytes at the edges of the arithmetic, with a control byte that is no stop
// and a stop at every place: the first stop is found wherever it is, and a
// plain byte that a scan flags never ends the run.
TEST(FindStop, FindsTheFirstStopWhereverItIs) {
  const std::string fillers = "a\x1f\x20+-\x7f\x80\xff";
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (std::size_t length = 60; length <= 84; ++length) lengths.push_back(length);
  for (std::size_t length = 126; length <= 146; ++length) lengths.push_back(length);
  for (const NamedScan& scan : scans()) {
    for (const std::size_t length : lengths) {
      for (const char filler : fillers) {
        for (std::size_t control = 0; control <= length; ++control) {
          for (std::size_t stop = control; stop <= length; ++stop) {
            for (const char stop_byte : {',', '\r', '\x1a'}) {
              std::string text(length, filler);
              if (control < length) text[control] = '\t';
              if (stop < length) text[stop] = stop_byte;
              ASSERT_EQ(run_by(scan, text), byte_by_byte(text))
                  << scan.name << ": length " << length << ", filler " << static_cast<int>(filler)
                  << ", tab at " << control << ", stop at " << stop;
            }
          }
        }
      }
    }
  }
}

// Runs of control bytes that are no stop, in every step: each one flagged
// is passed over, and the stop after them is still found.
TEST(FindStop, PassesControlBytesThatAreNoStop) {
  for (const NamedScan& scan : scans()) {
    for (std::size_t length = 0; length <= 150; ++length) {
      for (std::size_t stop = 0; stop <= length; ++stop) {
        std::string text(length, '\t');
        if (stop < length) text[stop] = ',';
        ASSERT_EQ(run_by(scan, text), byte_by_byte(text))
            << scan.name << ": length " << length << ", stop at " << stop;
      }
    }
  }
}

using FlagsScan = std::uint64_t (*)(const char*, const StopSet&);

struct NamedFlagsScan {
  const char* name;
  FlagsScan scan;
};

std::vector<NamedFlagsScan> flags_scans() {
  std::vector<NamedFlagsScan> all = {{"words", internal::flags_of_64_words}};
#if defined(__SSE2__)
  all.push_back({"sse2", internal::flags_of_64_sse2});
#endif
  return all;
}

// The control bytes and printable stops of the 64 bytes at p, a byte at a
// time.
std::uint64_t flags_byte_by_byte(const char* p) {
  std::uint64_t flags = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    if (static_cast<unsigned char>(p[i]) < 0x20 || p[i] == kStops.printable) {
      flags |= std::uint64_t{1} << i;
    }
  }
  return flags;
}

// Every byte value at every place of the 64, beside every other: exactly
// the control bytes and the printable stop are flagged, those after the
// first too, and the byte after the 64 is none of theirs.
TEST(FlagsOf64, FlagsExactlyTheControlBytesAndThePrintableStop) {
  for (const NamedFlagsScan& scan : flags_scans()) {
    for (unsigned step : {1u, 3u, 37u, 101u}) {
      for (unsigned shift = 0; shift < 256; ++shift) {
        std::string text(65, ',');
        for (std::size_t i = 0; i < 64; ++i) text[i] = static_cast<char>((i * step + shift) & 0xFF);
        ASSERT_EQ(scan.scan(text.data(), kStops), flags_byte_by_byte(text.data()))
            << scan.name << ": step " << step << ", shift " << shift;
      }
    }
  }
}

// A few flagged bytes among plain ones at the edges of the arithmetic, at
// every pair of places: none is lost to its neighbour, none flags a plain
// byte beside it.
TEST(FlagsOf64, FlagsEveryStopAmongPlainBytes) {
  const std::string fillers = "a\x20+-\x7f\x80\xff\xe0";
  const std::string flagged = std::string("\0\t\r\x1a\x1f,", 6);
  for (const NamedFlagsScan& scan : flags_scans()) {
    for (const char filler : fillers) {
      for (const char first : flagged) {
        for (std::size_t at = 0; at < 64; ++at) {
          for (std::size_t second = at; second <= 64; ++second) {
            std::string text(65, filler);
            text[at] = first;
            text[second] = ',';
            ASSERT_EQ(scan.scan(text.data(), kStops), flags_byte_by_byte(text.data()))
                << scan.name << ": filler " << static_cast<int>(filler) << ", byte "
                << static_cast<int>(first) << " at " << at << ", a comma at " << second;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace common

#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace common {
namespace {

constexpr StopSet kStops = stop_set(',', {'\r', '\x1a'});

// The same scan, a byte at a time.
std::size_t byte_by_byte(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && !kStops.stops[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

// Every length around the sixteen- and eight-byte steps, filled with bytes
// at the edges of the word arithmetic, with a control byte that is no stop
// and a stop at every place: the first stop is found wherever it is, and a
// plain byte that is flagged by a borrow never ends the run.
TEST(PlainRun, FindsTheFirstStopWhereverItIs) {
  const std::string fillers = "a\x1f\x20+-\x7f\x80\xff";
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const char filler : fillers) {
      for (std::size_t control = 0; control <= length; ++control) {
        for (std::size_t stop = control; stop <= length; ++stop) {
          for (const char stop_byte : {',', '\r', '\x1a'}) {
            std::string text(length, filler);
            if (control < length) text[control] = '\t';
            if (stop < length) text[stop] = stop_byte;
            ASSERT_EQ(plain_run(text, kStops), byte_by_byte(text))
                << "length " << length << ", filler " << static_cast<int>(filler) << ", tab at "
                << control << ", stop at " << stop;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace common

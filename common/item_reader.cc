#include "common/item_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "common/run_error.h"

namespace common {

namespace {

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr char kCtrlZ = TextInput::kCtrlZ;

// Bytes that end a run of bytes stored as they are; everything else is
// copied a run at a time. Every stop byte is a control byte or the one
// printable byte given, which lets a scan pass eight plain bytes at once.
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

constexpr StopSet kListUnquoted = stop_set(kComma, {kCr, kLf, kCtrlZ, kTab});
constexpr StopSet kReaderUnquoted = stop_set(kComma, {kCr, kLf, kCtrlZ, kNul});
constexpr StopSet kListQuoted = stop_set(kQuote, {kCtrlZ});
constexpr StopSet kReaderQuoted = stop_set(kQuote, {kCtrlZ, kNul});

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// Whether any of the eight bytes is a control byte or the printable stop.
bool may_stop(std::uint64_t word, char printable) {
  const std::uint64_t below_blank = (word - kOnes * 0x20) & ~word & kHighs;
  const std::uint64_t matches = word ^ (kOnes * static_cast<unsigned char>(printable));
  const std::uint64_t printable_found = (matches - kOnes) & ~matches & kHighs;
  return (below_blank | printable_found) != 0;
}

// The length of the run of plain bytes at the start of bytes.
std::size_t plain_run(std::string_view bytes, const StopSet& set) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (;;) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if (may_stop(word, set.printable)) break;
    }
    const std::size_t limit = std::min(n, i + 8);
    while (i < limit && !set.stops[static_cast<unsigned char>(p[i])]) ++i;
    if (i < limit || i == n) return i;
  }
}

class ItemCutter {
 public:
  ItemCutter(TextInput& input, Variant variant, std::string& item)
      : input_(input), reader_(variant == Variant::message_reader), item_(item) {}

  void quoted() {
    const StopSet& stops = reader_ ? kReaderQuoted : kListQuoted;
    for (;;) {
      const std::string_view bytes = input_.buffered();
      if (bytes.empty()) break;
      const std::size_t run = plain_run(bytes, stops);
      store(bytes.substr(0, run));
      input_.skip(run);
      if (run == bytes.size()) continue;
      const char c = bytes[run];
      if (c == kCtrlZ) break;
      input_.skip(1);
      if (c == kQuote) break;
      // A NUL, which the message reader drops.
    }
    // What may follow the closing quote before the next item.
    for (;;) {
      const int c = input_.peek();
      if (c == kBlank || (!reader_ && (c == kTab || c == kLf))) {
        input_.skip(1);
      } else {
        break;
      }
    }
    const int c = input_.peek();
    if (c == kComma) {
      input_.skip(1);
    } else if (c == kCr) {
      end_line();
    }
  }

  void unquoted() {
    const StopSet& stops = reader_ ? kReaderUnquoted : kListUnquoted;
    // Whether the byte just consumed was an LF dropped from this item.
    bool after_lf = false;
    for (;;) {
      const std::string_view bytes = input_.buffered();
      if (bytes.empty()) break;
      const std::size_t run = plain_run(bytes, stops);
      if (run != 0) {
        store(bytes.substr(0, run));
        input_.skip(run);
        after_lf = false;
        if (run == bytes.size()) continue;
      }
      const char c = bytes[run];
      if (c == kCtrlZ) break;
      input_.skip(1);
      if (c == kComma) break;
      if (c == kCr) {
        // In the message reader an LF followed by a CR is no line end.
        if (reader_ && after_lf) {
          after_lf = false;
          continue;
        }
        if (input_.peek() == kLf) input_.skip(1);
        break;
      }
      // An LF, or the byte the variant drops (a tab or a NUL).
      after_lf = c == kLf;
    }
    if (reader_) trim();
  }

 private:
  void store(std::string_view bytes) {
    if (reader_ && item_.size() + bytes.size() > kMaxReaderItem) raise(kIllegalFunctionCall);
    item_.append(bytes);
  }

  void end_line() {
    input_.skip(1);
    if (input_.peek() == kLf) input_.skip(1);
  }

  // The message reader's item loses its leading tabs and trailing blanks.
  void trim() {
    const std::size_t last = item_.find_last_not_of(kBlank);
    item_.resize(last == std::string::npos ? 0 : last + 1);
    const std::size_t first = item_.find_first_not_of(kTab);
    item_.erase(0, first == std::string::npos ? item_.size() : first);
  }

  TextInput& input_;
  const bool reader_;
  std::string& item_;
};

}  // namespace

void ItemReader::next(std::string& item) {
  item.clear();
  while (input_.peek() == kBlank) input_.skip(1);
  if (input_.at_end()) raise(kInputPastEnd);
  ItemCutter cutter(input_, variant_, item);
  if (input_.peek() == kQuote) {
    input_.skip(1);
    cutter.quoted();
  } else {
    cutter.unquoted();
  }
}

}  // namespace common

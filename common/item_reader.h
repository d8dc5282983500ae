#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/byte_scan.h"
#include "common/dialect.h"
#include "common/text_file.h"

// The input item rules: how both programs cut a text file into items.
// Leading blanks are skipped; a double quote starts a quoted item; otherwise a
// comma or a CR (with one LF after it) ends the item; LF bytes are dropped;
// Ctrl-Z is the end. Reading where no item is left is 62. The dialects differ
// in tabs, NUL bytes, an LF followed by CR, trailing blanks and an item's
// longest length (the message reader's 32767 bytes; longer is 5).

namespace common {

constexpr std::size_t kMaxReaderItem = 32767;

// The bytes the rules act on.
namespace item_rules {

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr char kCtrlZ = TextInput::kCtrlZ;

// The bytes that end a run of an item's bytes stored as they are; the rules
// act only there.
inline constexpr StopSet kListUnquoted = stop_set(kComma, {kCr, kLf, kCtrlZ, kTab});
inline constexpr StopSet kReaderUnquoted = stop_set(kComma, {kCr, kLf, kCtrlZ, kNul});
inline constexpr StopSet kListQuoted = stop_set(kQuote, {kCtrlZ});
inline constexpr StopSet kReaderQuoted = stop_set(kQuote, {kCtrlZ, kNul});

}  // namespace item_rules

class ItemReader {
 public:
  ItemReader(TextInput& input, Dialect dialect) : input_(input), dialect_(dialect) {}
  // Reads the next item into item (replacing what it held).
  void next(std::string& item) {
    item.clear();
    append_next(item);
  }
  std::string next() {
    std::string item;
    next(item);
    return item;
  }
  // Reads the next item onto the end of text, which keeps what it held: a
  // reader that keeps its items in one arena takes them without a copy.
  void append_next(std::string& text) {
    const bool taken =
        dialect_ == Dialect::message_reader ? usual_item<true>(text) : usual_item<false>(text);
    if (!taken) append_slowly(text);
  }
  bool at_end() { return input_.at_end(); }
  // The message reader's lines: reads items while each is a usual one (see
  // usual_item) and puts each at out with a CR LF after it, while out is
  // below limit; returns the new out. Lines that the rules leave as they
  // stand are copied a run of them at a time, or each by a copy longer than
  // it is, so that the bytes from the new out to end may have been written
  // over. Stops where the buffered bytes end and before any other item,
  // which append_next() takes: one whose line might not fit before end, too
  // (at least an item as long as end is beyond limit, less two).
  char* append_lines(char* out, const char* limit, const char* end);

 private:
  template <bool kReader>
  bool usual_item(std::string& text);
  // Every other item, by the whole rules; out of line.
  void append_slowly(std::string& text);

  TextInput& input_;
  Dialect dialect_;
};

// The usual item, taken in one go: unquoted, whole in the buffer, made of
// plain bytes and ended by a comma or a CR whose next byte is buffered too.
// Anything else is left to the whole rules, untouched. Inline, so that a
// loop over the items of a text keeps the scan's constants at hand and a
// usual item costs no call but the copy.
template <bool kReader>
inline bool ItemReader::usual_item(std::string& text) {
  using item_rules::kBlank;
  using item_rules::kComma;
  using item_rules::kCr;
  using item_rules::kLf;
  using item_rules::kQuote;
  using item_rules::kTab;
  const std::string_view bytes = input_.buffered();
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  if (begin == end) return false;
  const char* first = begin;
  if (*first == kBlank) [[unlikely]] {
    do {
      if (++first == end) return false;
    } while (*first == kBlank);
  }
  if (*first == kQuote) return false;
  // The last byte is left out of the scan, so that the byte after a stop is
  // always there to look at: a CR's LF, say.
  const char* const stop =
      find_stop(first, end - 1, kReader ? item_rules::kReaderUnquoted : item_rules::kListUnquoted);
  if (stop == end - 1) return false;
  const char* next = stop + 1;
  if (*stop == kCr) {
    if (*next == kLf) ++next;
  } else if (*stop != kComma) {
    return false;
  }
  const char* last = stop;
  if constexpr (kReader) {
    // Longer is an error, which the whole rules raise.
    if (static_cast<std::size_t>(stop - first) > kMaxReaderItem) return false;
    // The message reader's item loses its trailing blanks and leading tabs.
    if (last != first && last[-1] == kBlank) [[unlikely]] {
      do --last;
      while (last != first && last[-1] == kBlank);
    }
    if (*first == kTab) [[unlikely]] {
      while (*first == kTab && first != last) ++first;
    }
  }
  input_.skip(static_cast<std::size_t>(next - begin));
  text.append(first, static_cast<std::size_t>(last - first));
  return true;
}

}  // namespace common

#include "common/item_reader.h"

#include <string_view>

#include "common/byte_scan.h"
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

// The bytes that end a run of bytes stored as they are; everything else is
// copied a run at a time.
constexpr StopSet kListUnquoted = stop_set(kComma, {kCr, kLf, kCtrlZ, kTab});
constexpr StopSet kReaderUnquoted = stop_set(kComma, {kCr, kLf, kCtrlZ, kNul});
constexpr StopSet kListQuoted = stop_set(kQuote, {kCtrlZ});
constexpr StopSet kReaderQuoted = stop_set(kQuote, {kCtrlZ, kNul});

// Cuts one item into the end of text, from where it stood; each dialect
// gets a cutter of its own, so the rules' choices are made when compiling.
template <bool kReader>
class ItemCutter {
 public:
  ItemCutter(TextInput& input, std::string& text)
      : input_(input), text_(text), start_(text.size()) {}

  void quoted() {
    const StopSet& stops = kReader ? kReaderQuoted : kListQuoted;
    for (;;) {
      const std::string_view bytes = input_.buffered();
      if (bytes.empty()) break;
      const std::size_t run = plain_run(bytes, stops);
      store(bytes.data(), run);
      if (run == bytes.size()) {
        input_.skip(run);
        continue;
      }
      const char c = bytes[run];
      if (c == kCtrlZ) {
        input_.skip(run);
        break;
      }
      input_.skip(run + 1);
      if (c == kQuote) break;
      // A NUL, which the message reader drops.
    }
    // What may follow the closing quote before the next item.
    for (;;) {
      const int c = input_.peek();
      if (c == kBlank || (!kReader && (c == kTab || c == kLf))) {
        input_.skip(1);
      } else {
        break;
      }
    }
    const int c = input_.peek();
    if (c == kComma) {
      input_.skip(1);
    } else if (c == kCr) {
      input_.skip(1);
      if (input_.peek() == kLf) input_.skip(1);
    }
  }

  void unquoted() {
    const StopSet& stops = kReader ? kReaderUnquoted : kListUnquoted;
    // Whether the byte just consumed was an LF dropped from this item.
    bool after_lf = false;
    for (;;) {
      const std::string_view bytes = input_.buffered();
      if (bytes.empty()) break;
      const std::size_t run = plain_run(bytes, stops);
      if (run != 0) {
        store(bytes.data(), run);
        after_lf = false;
        if (run == bytes.size()) {
          input_.skip(run);
          continue;
        }
      }
      const char c = bytes[run];
      if (c == kCtrlZ) {
        input_.skip(run);
        break;
      }
      if (c == kComma) {
        input_.skip(run + 1);
        break;
      }
      if (c == kCr) {
        // In the message reader an LF followed by a CR is no line end.
        if (kReader && after_lf) {
          input_.skip(run + 1);
          after_lf = false;
          continue;
        }
        if (run + 1 < bytes.size()) {
          input_.skip(bytes[run + 1] == kLf ? run + 2 : run + 1);
        } else {
          input_.skip(run + 1);
          if (input_.peek() == kLf) input_.skip(1);
        }
        break;
      }
      // An LF, or the byte the dialect drops (a tab or a NUL).
      input_.skip(run + 1);
      after_lf = c == kLf;
    }
    if (kReader) trim();
  }

 private:
  void store(const char* bytes, std::size_t n) {
    if (kReader && text_.size() - start_ + n > kMaxReaderItem) raise(kIllegalFunctionCall);
    text_.append(bytes, n);
  }

  // The message reader's item loses its trailing blanks and leading tabs.
  void trim() {
    std::size_t end = text_.size();
    while (end > start_ && text_[end - 1] == kBlank) --end;
    std::size_t first = start_;
    while (first < end && text_[first] == kTab) ++first;
    text_.resize(end);
    if (first > start_) text_.erase(start_, first - start_);
  }

  TextInput& input_;
  std::string& text_;
  const std::size_t start_;
};

// The message reader's usual item, taken in one go: unquoted, whole in the
// buffer, made of plain bytes and ended by a comma or a CR whose next byte is
// buffered too. Anything else is left to the cutter, untouched.
bool reader_item_at_once(TextInput& input, std::string& text) {
  const std::string_view bytes = input.buffered();
  std::size_t blanks = 0;
  while (blanks < bytes.size() && bytes[blanks] == kBlank) ++blanks;
  if (blanks == bytes.size() || bytes[blanks] == kQuote || bytes[blanks] == kCtrlZ) return false;
  const std::string_view rest = bytes.substr(blanks);
  const std::size_t run = plain_run(rest, kReaderUnquoted);
  if (run + 1 >= rest.size() || run > kMaxReaderItem) return false;
  std::size_t used = run + 1;
  if (rest[run] == kCr) {
    if (rest[run + 1] == kLf) ++used;
  } else if (rest[run] != kComma) {
    return false;
  }
  std::size_t end = run;
  while (end > 0 && rest[end - 1] == kBlank) --end;
  std::size_t first = 0;
  while (first < end && rest[first] == kTab) ++first;
  text.append(rest.data() + first, end - first);
  input.skip(blanks + used);
  return true;
}

template <bool kReader>
void cut(TextInput& input, std::string& text) {
  ItemCutter<kReader> cutter(input, text);
  if (input.peek() == kQuote) {
    input.skip(1);
    cutter.quoted();
  } else {
    cutter.unquoted();
  }
}

}  // namespace

void ItemReader::next(std::string& item) {
  item.clear();
  append_next(item);
}

void ItemReader::append_next(std::string& text) {
  if (dialect_ == Dialect::message_reader && reader_item_at_once(input_, text)) return;
  int c = input_.peek();
  while (c == kBlank) {
    input_.skip(1);
    c = input_.peek();
  }
  if (c == TextInput::kEnd || c == kCtrlZ) raise(kInputPastEnd);
  if (dialect_ == Dialect::message_reader) {
    cut<true>(input_, text);
  } else {
    cut<false>(input_, text);
  }
}

}  // namespace common

#include "common/item_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/byte_scan.h"
#include "common/run_error.h"

namespace common {

namespace item_rules {
namespace {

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

template <bool kReader>
void cut(TextInput& input, std::string& text, bool quoted) {
  ItemCutter<kReader> cutter(input, text);
  if (quoted) {
    input.skip(1);
    cutter.quoted();
  } else {
    cutter.unquoted();
  }
}

// A stretch of usual lines needs no rule but one: each comma and the blank
// after it become a CR LF, of the same length, and every other byte stays
// where it is. So a stretch is copied 64 bytes at a time, in step with the
// input, and the rules look only at the bytes the scan flags (control
// bytes and commas): a text of short items costs no more a byte than one
// of long ones.
constexpr std::ptrdiff_t kStep = 64;

// A stop and the byte after it as they lie in memory, for the two ends
// of a usual item: a CR LF, and a comma and one blank.
constexpr std::uint16_t end_of(char stop, char after) {
  return std::bit_cast<std::uint16_t>(std::array<char, 2>{stop, after});
}
constexpr std::uint16_t kLineEnd = end_of(kCr, kLf);
constexpr std::uint16_t kCommaEnd = end_of(kComma, kBlank);

// The bytes an item of a stretch may start with: not a blank or a tab,
// which the rules drop there, nor a quote, which starts a quoted item.
constexpr std::array<bool, 256> kUsualStart = [] {
  std::array<bool, 256> usual{};
  usual.fill(true);
  usual[static_cast<unsigned char>(kBlank)] = false;
  usual[static_cast<unsigned char>(kTab)] = false;
  usual[static_cast<unsigned char>(kQuote)] = false;
  return usual;
}();

// The message reader's usual lines from p, an item's start with a byte
// before it, put at out in steps of 64 while out is below limit and the
// step starts before far (so that two bytes after it are there to read,
// those after a stop on its last byte). Every item must be ended by a CR
// LF, or by a comma and one blank, with no blank before its stop and no
// blank, tab or quote first. Returns the start of the item it stops before,
// which may be p; out is moved on by as many bytes. The bytes a step puts
// out past that may have been written over.
const char* usual_stretch(const char* const p, const char* const far, char*& out,
                          const char* const limit) {
  if (!kUsualStart[static_cast<unsigned char>(*p)]) return p;
  char* const out_from = out;
  // The start of the item not yet ended.
  const char* item = p;
  const char* step = p;
  // Where the steps end: before far, and once out has reached limit.
  const auto steps = static_cast<std::size_t>(
      std::min((far - p + kStep - 1) / kStep, (limit - out + kStep - 1) / kStep));
  const char* const last_step = p + static_cast<std::ptrdiff_t>(steps) * kStep;
  for (; step != last_step; step += kStep, out += kStep) {
    std::uint64_t flags = flags_of_64(step, kReaderUnquoted);
    std::memcpy(out, step, kStep);
    // Where the flags from here on start, shifted down to it, and its place
    // in the output: once an item ends in the step, the start of the next.
    const char* from = step;
    char* put = out;
    // A stop on the last byte of the step before: the LF or blank after it
    // is this step's first byte, its line end's LF.
    if (item > step) {
      flags >>= 1;
      ++from;
      *put++ = kLf;
    }
    bool unusual = false;
    while (flags != 0) {
      const auto skip = static_cast<unsigned>(std::countr_zero(flags));
      const char* const stop = from + skip;
      std::uint16_t end;
      std::memcpy(&end, stop, sizeof end);
      // Worked out without a branch between, as the two ends come in no
      // order a guess could follow.
      const bool usual = ((end == kLineEnd) | (end == kCommaEnd)) & (stop[-1] != kBlank) &
                         kUsualStart[static_cast<unsigned char>(stop[2])];
      if (!usual) [[unlikely]] {
        // A tab within an item stays; none here starts with one.
        if (*stop != kTab) {
          unusual = true;
          break;
        }
        flags &= flags - 1;
        continue;
      }
      put += skip;
      std::memcpy(put, "\r\n", 2);
      put += 2;
      from = stop + 2;
      // The stop and the byte after it; past the step, that byte is
      // dropped above.
      flags = flags >> skip >> 2;
    }
    if (from != step) {
      item = from;
    } else if (static_cast<std::size_t>(step + 2 * kStep - item) > kMaxReaderItem) {
      // Longer is an error, which the whole rules raise; the item may end
      // in the next step.
      break;
    }
    if (unusual) break;
  }
  out = out_from + (item - p);
  return item;
}

}  // namespace
}  // namespace item_rules

char* ItemReader::append_lines(char* out, const char* const limit, const char* const end) {
  using item_rules::kBlank;
  using item_rules::kComma;
  using item_rules::kCr;
  using item_rules::kLf;
  using item_rules::kQuote;
  using item_rules::kTab;
  const std::string_view bytes = input_.buffered();
  if (bytes.size() < 2 || end - limit < 2) return out;
  const char* const begin = bytes.data();
  // As in usual_item, the byte after a stop is always there to look at.
  const char* const last = begin + bytes.size() - 1;
  const auto copy = [&out](const char* from, const char* to) {
    if (from != to) std::memcpy(out, from, static_cast<std::size_t>(to - from));
    out += to - from;
  };
  // The bytes from run to p go out as they stand once something differs.
  const char* run = begin;
  const char* p = begin;
  // No item starts from here on: the buffered bytes end, or the output has
  // reached limit with the bytes from run.
  const auto bound_from_run = [&] {
    return run + std::min<std::ptrdiff_t>(limit - out, last - run);
  };
  const char* bound = bound_from_run();
  // An item starts below limit, so a line of one this long fits before end.
  const auto longest =
      std::min<std::size_t>(kMaxReaderItem, static_cast<std::size_t>(end - limit) - 2);
  // A step of usual lines starts below limit and writes a byte past itself.
  const bool roomy = end - limit > item_rules::kStep;
  const char* const far = bytes.size() > item_rules::kStep + 1 ? last - item_rules::kStep : begin;
  // The items to take one at a time before the usual lines are tried again
  // after a try that took none: several, as a text of lines with leading or
  // trailing blanks, say, would try every one in vain. The first item of
  // the buffer is one of them, as the usual lines look at the byte before
  // an item's stop, which may be the byte before the item.
  constexpr int kAfterNone = 8;
  int one_at_a_time = 0;
  while (p < bound) {
    if (one_at_a_time != 0) {
      --one_at_a_time;
    } else if (roomy && p < far && p != begin) {
      copy(run, p);
      const char* const from = p;
      run = p = item_rules::usual_stretch(p, far, out, limit);
      bound = bound_from_run();
      if (p == from) one_at_a_time = kAfterNone;
      if (p >= bound) break;
    }
    const char* first = p;
    if (*first == kBlank) [[unlikely]] {
      do ++first;
      while (first != last && *first == kBlank);
      if (first == last) break;
      copy(run, p);
      run = p = first;
      bound = bound_from_run();
    }
    if (*first == kQuote) {
      // A quoted item closed by its quote, blanks after it and then a
      // comma or a CR LF, all in the buffer: its text as it stands, no
      // byte dropped or trimmed. Any other is left to the whole rules.
      const char* const text = first + 1;
      const char* const close = find_stop(text, last, item_rules::kReaderQuoted);
      if (close == last || *close != kQuote || close == text ||
          static_cast<std::size_t>(close - text) > longest) {
        break;
      }
      const char* next = close + 1;
      while (next != last && *next == kBlank) ++next;
      if (next == last) break;
      if (*next == kComma) {
        ++next;
      } else if (*next == kCr && next[1] == kLf && next + 1 != last) {
        next += 2;
      } else {
        break;
      }
      copy(run, p);
      copy(text, close);
      *out++ = kCr;
      *out++ = kLf;
      run = p = next;
      bound = bound_from_run();
      continue;
    }
    if (*first == kTab) break;
    const char* const stop = find_stop(first, last, item_rules::kReaderUnquoted);
    if (stop == last || static_cast<std::size_t>(stop - first) > longest) break;
    const char* item_end = stop;
    if (item_end != first && item_end[-1] == kBlank) [[unlikely]] {
      do --item_end;
      while (item_end != first && item_end[-1] == kBlank);
    }
    const char* next = stop + 1;
    if (*stop == kCr) {
      if (*next == kLf) {
        ++next;
        if (item_end == stop) {
          // The line stands as it is.
          p = next;
          continue;
        }
      }
    } else if (*stop != kComma) {
      break;
    }
    copy(run, item_end);
    *out++ = kCr;
    *out++ = kLf;
    run = p = next;
    bound = bound_from_run();
  }
  copy(run, p);
  input_.skip(static_cast<std::size_t>(p - begin));
  return out;
}

void ItemReader::append_slowly(std::string& text) {
  using item_rules::kBlank;
  using item_rules::kCtrlZ;
  using item_rules::kQuote;
  int c = input_.peek();
  while (c == kBlank) {
    input_.skip(1);
    c = input_.peek();
  }
  if (c == TextInput::kEnd || c == kCtrlZ) raise(kInputPastEnd);
  if (dialect_ == Dialect::message_reader) {
    item_rules::cut<true>(input_, text, c == kQuote);
  } else {
    item_rules::cut<false>(input_, text, c == kQuote);
  }
}

}  // namespace common

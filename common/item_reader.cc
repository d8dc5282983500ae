#include "common/item_reader.h"

#include <algorithm>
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

// A usual line is put out by copying the whole 64 bytes its item starts
// with (128 for a long one), which the room after the output's limit takes,
// and then the CR LF over the rest.
constexpr std::ptrdiff_t kWindow = 64;

// The message reader's usual items from p, each with CR LF at out, one after
// another while out is below limit and the item starts before far (so that
// the 128 bytes from its start are there to read, and the byte after its
// stop). Returns where the item it stops before starts; none may have been
// taken. The next item is taken to start two bytes after the stop, as it
// does after a CR LF or a comma and a blank, and is looked for there before
// that is confirmed: its flags are those of this item's 128 bytes shifted
// on, and only the 64 after them are read anew, which the next item but one
// first needs.
const char* usual_lines(const char* p, const char* const far, char*& out, const char* const limit,
                        const std::size_t longest) {
  std::uint64_t here = flags_of_64(p, kReaderUnquoted);
  std::uint64_t ahead = flags_of_64(p + kWindow, kReaderUnquoted);
  while (out < limit) {
    // Up to 127, which is no usual length, so that masks of no flags need
    // no test of their own.
    const auto length = static_cast<std::size_t>(
        here != 0
            ? static_cast<unsigned>(std::countr_zero(here))
            : kWindow + static_cast<unsigned>(std::countr_zero(ahead | std::uint64_t{1} << 63)));
    const char* const stop = p + length;
    const char c = stop[0];
    const char after = stop[1];
    const char lead = *p;
    // The last byte of the item, or the stop for an empty one.
    const char before = stop[-static_cast<std::ptrdiff_t>(length != 0)];
    // An item whose next one starts past the 64 bytes looked at: it is
    // copied by 128 bytes, and the next item's flags are read anew.
    const bool longer = length >= kWindow - 2;
    // Worked out without a branch between, as items come in no order a
    // guess could follow. A leading tab is flagged, so it is the stop looked
    // at here, no usual one.
    const bool usual = (lead != kBlank) & (lead != kQuote) & (length <= longest) &
                       ((c == kCr) | (c == kComma)) & (before != kBlank);
    if (!usual) break;
    std::memcpy(out, p, kWindow);
    if (longer) [[unlikely]]
      std::memcpy(out + kWindow, p + kWindow, kWindow);
    out += length;
    std::memcpy(out, "\r\n", 2);
    out += 2;
    // An LF after a CR, a blank after a comma; no choice between the two by
    // a branch.
    const char expected = static_cast<char>(kBlank - (c == kCr) * (kBlank - kLf));
    if (after != expected) [[unlikely]] {
      p = stop + 1;
      break;
    }
    p = stop + 2;
    if (p >= far) break;
    if (longer) [[unlikely]] {
      here = flags_of_64(p, kReaderUnquoted);
    } else {
      const auto shift = static_cast<unsigned>(length + 2);
      here = here >> shift | ahead << (64 - shift);
    }
    ahead = flags_of_64(p + kWindow, kReaderUnquoted);
  }
  return p;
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
  using item_rules::kWindow;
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
  const bool roomy = end - limit >= kWindow + 2;
  // The longest usual item: its line put out by copying 64 bytes, or 128
  // where there is room for them.
  const std::size_t usual_longest = end - limit >= 2 * kWindow + 2 ? 2 * kWindow - 3 : kWindow - 3;
  const char* const far = bytes.size() > 2 * kWindow + 1 ? last - 2 * kWindow : begin;
  // The items to take one at a time before the usual lines are tried again:
  // after a try that took none, several (a text of lines with trailing
  // blanks, say, would try every one in vain), and after a long item the
  // next, as the lines are likely long.
  constexpr int kAfterNone = 8;
  int one_at_a_time = 0;
  while (p < bound) {
    if (one_at_a_time != 0) {
      --one_at_a_time;
    } else if (roomy && p < far) {
      copy(run, p);
      const char* const from = p;
      run = p = item_rules::usual_lines(p, far, out, limit, usual_longest);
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
    if (static_cast<std::size_t>(stop - first) > usual_longest) {
      one_at_a_time = std::max(one_at_a_time, 1);
    }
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

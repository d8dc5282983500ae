#pragma once

#include <cstddef>
#include <string>

#include "common/dialect.h"
#include "common/item_reader.h"
#include "common/run_error.h"
#include "common/text_file.h"

// The input item rules written down as plainly as they read, a byte at a
// time, for the tests and fuzzers to hold ItemReader against: ItemReader
// takes runs of bytes at once and must give exactly these items and errors.
// No program uses it.

namespace common::reference {

// Reads the next item onto the end of text, as ItemReader::append_next does.
inline void append_next_item(TextInput& input, Dialect dialect, std::string& text) {
  constexpr int kBlank = ' ';
  constexpr int kTab = '\t';
  constexpr int kCr = '\r';
  constexpr int kLf = '\n';
  constexpr int kNul = '\0';
  constexpr int kComma = ',';
  constexpr int kQuote = '"';
  constexpr int kCtrlZ = TextInput::kCtrlZ;
  constexpr int kEnd = TextInput::kEnd;
  const bool reader = dialect == Dialect::message_reader;
  const std::size_t start = text.size();
  // The message reader counts every byte it collects against its limit,
  // trailing blanks and leading tabs too.
  const auto store = [&](int c) {
    if (reader && text.size() - start + 1 > kMaxReaderItem) raise(kIllegalFunctionCall);
    text.push_back(static_cast<char>(c));
  };

  while (input.peek() == kBlank) input.get();
  if (input.peek() == kEnd || input.peek() == kCtrlZ) raise(kInputPastEnd);

  if (input.peek() == kQuote) {
    input.get();
    for (int c = input.peek(); c != kEnd && c != kCtrlZ; c = input.peek()) {
      input.get();
      if (c == kQuote) break;
      if (reader && c == kNul) continue;
      store(c);
    }
    for (int c = input.peek(); c == kBlank || (!reader && (c == kTab || c == kLf));
         c = input.peek()) {
      input.get();
    }
    if (input.peek() == kComma) {
      input.get();
    } else if (input.peek() == kCr) {
      input.get();
      if (input.peek() == kLf) input.get();
    }
    return;
  }

  bool after_lf = false;
  for (int c = input.peek(); c != kEnd && c != kCtrlZ; c = input.peek()) {
    input.get();
    if (c == kComma) break;
    if (c == kCr) {
      if (reader && after_lf) {
        after_lf = false;
        continue;
      }
      if (input.peek() == kLf) input.get();
      break;
    }
    after_lf = c == kLf;
    if (c == kLf) continue;
    if (!reader && c == kTab) continue;
    if (reader && c == kNul) continue;
    store(c);
  }
  if (!reader) return;
  std::size_t end = text.size();
  while (end > start && text[end - 1] == kBlank) --end;
  std::size_t first = start;
  while (first < end && text[first] == kTab) ++first;
  text.erase(end);
  text.erase(start, first - start);
}

}  // namespace common::reference

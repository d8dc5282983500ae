#pragma once

#include <string>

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

class ItemReader {
 public:
  ItemReader(TextInput& input, Dialect dialect) : input_(input), dialect_(dialect) {}
  // Reads the next item into item (replacing what it held).
  void next(std::string& item);
  std::string next() {
    std::string item;
    next(item);
    return item;
  }
  // Reads the next item onto the end of text, which keeps what it held: a
  // reader that keeps its items in one arena takes them without a copy.
  void append_next(std::string& text);
  bool at_end() { return input_.at_end(); }

 private:
  TextInput& input_;
  Dialect dialect_;
};

}  // namespace common

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/descriptor.h"

// The lines of a file to import, read a piece at a time, so that what an
// import holds stays small whatever it is given: a line longer than any
// import form holds ends the file with a Failure, rather than growing
// without end (as a file of NULs or /dev/zero would).

namespace store {

// The longest line an import takes: a body is at most 1 MiB.
inline constexpr std::size_t kLongestImportLine = 1024 * 1024;

class ImportLines {
 public:
  // The file at path, or standard input for "-". Throws Failure.
  explicit ImportLines(const std::string& path);
  // A text in memory, for tests; named "text".
  explicit ImportLines(std::string_view text);
  ImportLines(const ImportLines&) = delete;
  ImportLines& operator=(const ImportLines&) = delete;

  // The next line without its LF, a CR before it dropped; false at the end.
  // A last line without LF counts. Throws Failure.
  bool next(std::string& line);
  // Gives the line back: the next call of next() returns it again.
  void unread(std::string line);
  // Of the line next() returned last, from 1.
  int number() const { return number_; }
  const std::string& name() const { return name_; }

 private:
  bool fill();
  void take(std::size_t stop, std::string& line);

  std::string name_;
  util::Descriptor owned_;
  int fd_ = -1;
  std::string_view text_;  // what is left of a text in memory
  std::string buffer_;
  std::size_t start_ = 0;  // of the unread part of buffer_
  bool ended_ = false;
  bool has_unread_ = false;
  std::string unread_;
  int number_ = 0;
};

}  // namespace store

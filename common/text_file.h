#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dos/buffer_sizes.h"
#include "dos/dos.h"

// Text files read and written through a buffer, with the failures of
// their reads and writes as error numbers (a short write as 61).

namespace common {

// A text file read a byte at a time through a buffer. A Ctrl-Z is handed
// out like any byte; the item rules treat it as the end.
class TextInput {
 public:
  static constexpr int kEnd = -1;
  static constexpr char kCtrlZ = 0x1A;

  static constexpr std::size_t kReadSize = dos::kReadBytes;

  // Reads the file read_size bytes (at least one) at a time; tests read a few
  // bytes at a time, so that a refill falls wherever they want it.
  explicit TextInput(dos::File& file, std::size_t read_size = kReadSize);
  // Reads a copy of a text already in memory (tests, fuzzers).
  explicit TextInput(std::string_view text);

  int peek() {
    if (next_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(*next_);
  }
  int get() {
    if (next_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(*next_++);
  }
  // No byte left, or the next one is Ctrl-Z.
  bool at_end() {
    const int c = peek();
    return c == kEnd || c == kCtrlZ;
  }
  // The bytes buffered from the next one on (at least one unless at the end);
  // lets a reader take runs of plain bytes at once. skip() consumes them.
  std::string_view buffered() {
    if (next_ == end_) refill();
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }
  void skip(std::size_t n) { next_ += n; }

 private:
  bool refill();

  dos::File* file_ = nullptr;
  // Not cleared when made: a read touches only the part it fills, so a big
  // buffer costs a small file nothing.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
};

// A text file written through a buffer. A write the disk cuts short is 61;
// the file keeps what the disk took and the rest of the buffer is dropped.
class TextOutput {
 public:
  explicit TextOutput(dos::File& file);
  ~TextOutput();  // does not flush: a program flushes before it closes
  void write(std::string_view text);
  // Writes a text, after what the buffer holds, while the program goes on
  // (dos::File::start_write): the text must stay as it is until the next
  // write_behind(), flush() or write() of a long text, which waits for it.
  // A write the disk cuts short is 61 there, and the buffer is dropped.
  void write_behind(std::string_view text);
  // The text and CR LF.
  void line(std::string_view text);
  // Also waits for a write_behind().
  void flush();

 private:
  void put(const char* bytes, std::size_t n);
  void grow(std::size_t at_least);

  dos::File& file_;
  // A plain array rather than a string: a line costs a copy or two, not the
  // string's bookkeeping, which shows when a reader writes a million lines.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t behind_ = 0;  // the bytes of the write_behind() at hand
};

}  // namespace common

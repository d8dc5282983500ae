#include "common/text_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "common/dos_calls.h"
#include "common/run_error.h"

namespace common {

namespace {

constexpr std::size_t kBufferSize = dos::kWriteBytes;

}  // namespace

TextInput::TextInput(dos::File& file, std::size_t read_size)
    : file_(&file), buffer_(new char[read_size]), capacity_(read_size) {
  next_ = end_ = buffer_.get();
}

TextInput::TextInput(std::string_view text)
    : buffer_(new char[std::max<std::size_t>(text.size(), 1)]), capacity_(text.size()) {
  if (!text.empty()) std::memcpy(buffer_.get(), text.data(), text.size());
  next_ = buffer_.get();
  end_ = next_ + text.size();
}

bool TextInput::refill() {
  // A read that gives less than it was asked for has met the end of the
  // file, as DOS reads do; asking again would only be told so again.
  if (file_ == nullptr || ended_) return false;
  const std::size_t n = numbered([&] { return file_->read(buffer_.get(), capacity_); });
  next_ = buffer_.get();
  end_ = next_ + n;
  ended_ = n < capacity_;
  return n != 0;
}

TextOutput::TextOutput(dos::File& file)
    : file_(file), buffer_(new char[2 * kBufferSize]), capacity_(2 * kBufferSize) {}

TextOutput::~TextOutput() = default;

// The buffer is written once it holds kBufferSize bytes or more; it only
// grows past its first size for a text longer than that.
void TextOutput::grow(std::size_t at_least) {
  const std::size_t capacity = std::max(at_least, 2 * capacity_);
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ != 0) std::memcpy(bigger.get(), buffer_.get(), size_);
  buffer_ = std::move(bigger);
  capacity_ = capacity;
}

void TextOutput::put(const char* bytes, std::size_t n) {
  if (capacity_ - size_ < n) grow(size_ + n);
  if (n != 0) std::memcpy(buffer_.get() + size_, bytes, n);
  size_ += n;
}

void TextOutput::write(std::string_view text) {
  if (text.size() < kBufferSize) {
    put(text.data(), text.size());
    if (size_ >= kBufferSize) flush();
    return;
  }
  // A text as long as the buffer's limit goes to the disk as it is, after
  // what the buffer holds; a short write is a full disk as for a flush.
  flush();
  const std::size_t taken = numbered([&] { return file_.write(text); });
  if (taken < text.size()) raise(kDiskFull);
}

void TextOutput::line(std::string_view text) {
  if (capacity_ - size_ < text.size() + 2) grow(size_ + text.size() + 2);
  char* const end = buffer_.get() + size_;
  if (!text.empty()) std::memcpy(end, text.data(), text.size());
  end[text.size()] = '\r';
  end[text.size() + 1] = '\n';
  size_ += text.size() + 2;
  if (size_ >= kBufferSize) flush();
}

void TextOutput::write_behind(std::string_view text) {
  flush();
  if (text.empty()) return;
  numbered([&] { file_.start_write(text); });
  behind_ = text.size();
}

void TextOutput::flush() {
  const std::size_t behind = std::exchange(behind_, 0);
  if (size_ == 0 && behind == 0) return;
  // Whatever happens to these writes, the buffer's bytes are settled by
  // them: the disk keeps what it took, and the rest is dropped. A write
  // behind that was cut short leaves no room for what the buffer holds.
  const std::string_view bytes(buffer_.get(), size_);
  size_ = 0;
  const bool whole = numbered([&] {
    if (behind != 0 && file_.written() < behind) return false;
    return bytes.empty() || file_.write(bytes) == bytes.size();
  });
  if (!whole) raise(kDiskFull);
}

}  // namespace common

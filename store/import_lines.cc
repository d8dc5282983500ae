/*
 * Reads pieces of up to 64 KiB from a descriptor or a text in memory into one buffer and cuts
 * lines from it. next() looks for an LF, calls fill() as long as there is none, and has take()
 * copy the line out and move start_ past it. fill() first drops the bytes before start_, so the
 * buffer holds no more than one unfinished line and one piece.
 */
#include "store/import_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "store/failure.h"

namespace store {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

ImportLines::ImportLines(const std::string& path) : name_(path == "-" ? "stdin" : path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    return;
  }
  for (;;) {
    owned_ = util::Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (owned_.get() >= 0 || errno != EINTR) break;
  }
  if (owned_.get() < 0) throw Failure{path + ": " + std::strerror(errno)};
  fd_ = owned_.get();
}

ImportLines::ImportLines(std::string_view text) : name_("text"), text_(text) {}

bool ImportLines::fill() {
  buffer_.erase(0, start_);
  start_ = 0;
  if (ended_) return false;
  if (fd_ < 0) {
    const std::size_t n = std::min(text_.size(), kPiece);
    buffer_.append(text_.substr(0, n));
    text_.remove_prefix(n);
    ended_ = n == 0;
    return n > 0;
  }
  char piece[kPiece];
  for (;;) {
    const ssize_t n = ::read(fd_, piece, sizeof piece);
    if (n > 0) {
      buffer_.append(piece, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    if (errno != EINTR) throw Failure{name_ + ": " + std::strerror(errno)};
  }
}

void ImportLines::take(std::size_t stop, std::string& line) {
  line.assign(buffer_, start_, stop - start_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A last line without LF stops at the end of the buffer, where there is no LF to step over.
  start_ = stop < buffer_.size() ? stop + 1 : stop;
  ++number_;
}

bool ImportLines::next(std::string& line) {
  if (has_unread_) {
    has_unread_ = false;
    line = std::move(unread_);
    ++number_;
    return true;
  }
  std::size_t looked = 0;  // of the bytes from start_, those with no LF
  for (;;) {
    const std::size_t end = buffer_.find('\n', start_ + looked);
    const std::size_t length = (end == std::string::npos ? buffer_.size() : end) - start_;
    // The length still counts a CR that take() drops, hence one byte more.
    if (length > kLongestImportLine + 1) {
      throw Failure{name_ + ":" + std::to_string(number_ + 1) +
                    ": a line longer than 1 MiB, which no import form holds"};
    }
    if (end != std::string::npos) {
      take(end, line);
      return true;
    }
    // Counted from start_, this stays right when fill() moves start_ to 0, and no byte is searched
    // twice.
    looked = length;
    if (!fill()) {
      if (buffer_.empty()) return false;
      take(buffer_.size(), line);
      return true;
    }
  }
}

void ImportLines::unread(std::string line) {
  unread_ = std::move(line);
  has_unread_ = true;
  // next() counts the line again when it returns it.
  --number_;
}

}  // namespace store

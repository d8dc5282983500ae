#pragma once

#include <unistd.h>

#include <utility>

// For the POSIX backend: a descriptor that is closed when it goes.

namespace dos {

class PosixDescriptor {
 public:
  explicit PosixDescriptor(int fd = -1) : fd_(fd) {}
  ~PosixDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixDescriptor(PosixDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PosixDescriptor& operator=(PosixDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  PosixDescriptor(const PosixDescriptor&) = delete;
  PosixDescriptor& operator=(const PosixDescriptor&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor on; this one no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes it now, so that a failing close is seen.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace dos

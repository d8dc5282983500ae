#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/host_fs.h"

// The host's disk through POSIX calls; every failure comes back as the DOS
// code of the errno table.

namespace dos {

class PosixFs : public HostFs {
 public:
  std::optional<HostEntry> stat(const std::string& path) override;
  std::vector<HostEntry> list(const std::string& folder) override;
  std::vector<std::string> names(const std::string& folder) override;
  std::unique_ptr<HostFile> open(const std::string& path, OpenMode mode) override;
  void remove(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  std::uint64_t free_bytes(const std::string& folder) override;
};

// An open descriptor, closed when the file goes.
class PosixFile final : public HostFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t read(char* buffer, std::size_t n) override;
  std::size_t write(const char* data, std::size_t n) override;
  void seek(std::uint64_t position) override;
  std::uint64_t length() override;

 private:
  int fd_;
};

}  // namespace dos

/*
 * Moves whole files in and out of strings as raw bytes. The readers return an empty text on
 * failure, so a caller cannot tell an unreadable file from an empty one, while the writer throws.
 */
#include "bench/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/failure.h"

namespace bench {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_tail(const std::filesystem::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The file was opened at its end, so the position is its size. With 10 bytes and a count of 4,
  // reading starts at 6.
  const auto size = static_cast<std::size_t>(in.tellg());
  const std::size_t take = std::min(size, count);
  in.seekg(static_cast<std::streamoff>(size - take));
  std::string text(take, '\0');
  in.read(text.data(), static_cast<std::streamsize>(take));
  // A short read gives an empty text rather than one padded with zero bytes.
  return in ? text : std::string{};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure{path.string() + ": " + std::strerror(errno)};
  std::size_t done = 0;
  // write may take only part of the text, so the loop goes on from done.
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put <= 0) {
      ::close(fd);
      throw Failure{path.string() + ": " + std::strerror(errno)};
    }
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

}  // namespace bench

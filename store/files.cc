#include "store/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "store/failure.h"
#include "util/descriptor.h"

namespace store {

namespace {

[[noreturn]] void fail(const std::string& path, int reason) {
  throw Failure{path + ": " + std::strerror(reason)};
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void write_all(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void sync(int fd, const std::string& path) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) fail(path, errno);
  }
}

}  // namespace

std::optional<std::string> read_file_if_any(const std::string& path) {
  util::Descriptor fd(open_retrying(path, O_RDONLY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(path, errno);
  }
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      fail(path, errno);
    }
  }
}

std::string read_file(const std::string& path) {
  std::optional<std::string> content = read_file_if_any(path);
  if (!content) fail(path, ENOENT);
  return std::move(*content);
}

void write_file(const std::string& path, std::string_view content, bool sync_it) {
  util::Descriptor fd(open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (fd.get() < 0) fail(path, errno);
  write_all(fd.get(), content, path);
  if (sync_it) sync(fd.get(), path);
  if (fd.close() != 0) fail(path, errno);
}

void append_synced(const std::string& path, std::string_view text) {
  util::Descriptor fd(open_retrying(path, O_WRONLY | O_APPEND));
  if (fd.get() < 0) fail(path, errno);
  write_all(fd.get(), text, path);
  sync(fd.get(), path);
  if (fd.close() != 0) fail(path, errno);
}

void rename_over(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail(to, errno);
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) fail(to, errno);
  // A file system that cannot refuse in the rename itself: a second name
  // for the file can, and then the first goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    fail(to, errno);
  }
  remove_file(from);
  return true;
}

void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path, errno);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail(path, errno);
}

void sync_folder(const std::string& path) {
  util::Descriptor fd(open_retrying(path, O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) fail(path, errno);
  sync(fd.get(), path);
}

std::vector<FolderEntry> folder_entries(const std::string& path) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) fail(path, errno);
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) fail(path, errno);
      return entries;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      regular = ::stat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    entries.push_back({name, regular});
  }
}

std::string canonical_folder(const std::string& path) {
  const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) fail(path, errno);
  const std::string canonical = resolved.get();
  if (!is_folder(canonical)) fail(path, ENOTDIR);
  return canonical;
}

}  // namespace store

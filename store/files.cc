#include "store/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "store/failure.h"
#include "util/descriptor.h"

namespace store {

namespace {

// The reason is passed in, not read from errno here, so that read_file can report ENOENT after a
// call that did not fail.
[[noreturn]] void fail(const std::string& path, int reason) {
  throw Failure{path + ": " + std::strerror(reason)};
}

template <typename Call>
int retrying(Call call) {
  for (;;) {
    const int result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  return retrying([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::plain;
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISLNK(mode)) return FileKind::link;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::device;
}

const char* words_for(FileKind kind) {
  switch (kind) {
    case FileKind::none:
      return "nothing";
    case FileKind::plain:
      return "a plain file";
    case FileKind::folder:
      return "a folder";
    case FileKind::link:
      return "a symbolic link";
    case FileKind::fifo:
      return "a FIFO";
    case FileKind::socket:
      return "a socket";
    case FileKind::device:
      return "a device";
  }
  return "";
}

// A file's folder, opened without following a link at the folder's own
// name, and the file's name in it: every later step on the name goes from
// this descriptor, so a link put in the folder's place meanwhile leads
// nowhere.
struct InFolder {
  util::Descriptor folder;
  std::string name;
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// O_DIRECTORY with O_NOFOLLOW refuses a link at the folder's name (the
// descriptor O_PATH would give the link itself is not a folder's).
InFolder in_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  InFolder in{util::Descriptor(open_retrying(folder, O_PATH | O_DIRECTORY | O_NOFOLLOW)),
              name_of(path)};
  if (in.folder.get() < 0) {
    const int reason = errno;
    const FileKind kind = kind_of(folder);
    if (kind != FileKind::folder && kind != FileKind::none) refuse(folder, kind, FileKind::folder);
    fail(path, reason);
  }
  return in;
}

// The same for a second name: its folder's descriptor is the first one's
// when both are in one folder.
struct InFolders {
  InFolder from;
  util::Descriptor own;
  int to_folder;
  std::string to_name;
};

InFolders in_folders(const std::string& from, const std::string& to) {
  InFolders in{in_folder(from), util::Descriptor(), -1, name_of(to)};
  if (folder_of(from) == folder_of(to)) {
    in.to_folder = in.from.folder.get();
  } else {
    InFolder target = in_folder(to);
    in.own = std::move(target.folder);
    in.to_folder = in.own.get();
  }
  return in;
}

FileKind kind_at(const InFolder& in) {
  struct stat st {};
  if (::fstatat(in.folder.get(), in.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FileKind::none;
  }
  return kind_of_mode(st.st_mode);
}

// A failed open of a name: refused when something else than a plain file
// stands there, else the host's reason.
[[noreturn]] void fail_open(const InFolder& in, const std::string& path, int reason) {
  const FileKind kind = kind_at(in);
  if (kind != FileKind::plain && kind != FileKind::none) refuse(path, kind, FileKind::plain);
  fail(path, reason);
}

void require_plain(const InFolder& in, const std::string& path) {
  const FileKind kind = kind_at(in);
  if (kind == FileKind::none) fail(path, ENOENT);
  if (kind != FileKind::plain) refuse(path, kind, FileKind::plain);
}

// A plain file that is there, opened without following a link and without
// waiting for the other end of a FIFO: anything else is refused. Nothing
// when there is none.
util::Descriptor open_plain(const InFolder& in, const std::string& path, int flags,
                            struct stat* info = nullptr) {
  util::Descriptor fd(retrying([&] {
    return ::openat(in.folder.get(), in.name.c_str(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (fd.get() < 0) {
    if (errno == ENOENT) return fd;
    fail_open(in, path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(path, errno);
  if (!S_ISREG(st.st_mode)) refuse(path, kind_of_mode(st.st_mode), FileKind::plain);
  // O_NONBLOCK stays: on a plain file it changes nothing.
  if (info != nullptr) *info = st;
  return fd;
}

// Read straight into the text, as large as the file is `expected` to be (and
// larger, should it grow meanwhile).
std::string read_all(int fd, const std::string& path, std::size_t expected = 0) {
  std::string content(std::max<std::size_t>(expected + 1, 4096), '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd, content.data() + have, content.size() - have);
    if (n > 0) {
      have += static_cast<std::size_t>(n);
    } else if (n == 0) {
      content.resize(have);
      return content;
    } else if (errno != EINTR) {
      fail(path, errno);
    }
  }
}

// A write may take fewer bytes than it was given, so what it took is cut off the front and the
// rest goes again.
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

// How often a name taken again between its removal and the new file is
// looked at before it counts as held.
constexpr int kCreateTries = 8;

}  // namespace

FileKind kind_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FileKind::none;
  return kind_of_mode(st.st_mode);
}

void refuse(const std::string& path, FileKind found, FileKind wanted) {
  if (found == FileKind::link) {
    throw Failure{path + ": is a symbolic link, which mbxstore does not follow"};
  }
  throw Failure{path + ": is " + words_for(found) + ", not " + words_for(wanted)};
}

std::optional<std::string> read_file_if_any(const std::string& path) {
  util::Descriptor fd(open_retrying(path, O_RDONLY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(path, errno);
  }
  return read_all(fd.get(), path);
}

std::string read_file(const std::string& path) {
  std::optional<std::string> content = read_file_if_any(path);
  if (!content) fail(path, ENOENT);
  return std::move(*content);
}

std::optional<std::string> read_plain_file_if_any(const std::string& path) {
  const InFolder in = in_folder(path);
  struct stat st {};
  const util::Descriptor fd = open_plain(in, path, O_RDONLY, &st);
  if (fd.get() < 0) return std::nullopt;
  return read_all(fd.get(), path, static_cast<std::size_t>(st.st_size));
}

namespace {

// The file made anew and written.
util::Descriptor written_anew(const std::string& path, std::string_view content) {
  const InFolder in = in_folder(path);
  util::Descriptor fd;
  for (int tries = 0; fd.get() < 0; ++tries) {
    fd = util::Descriptor(retrying([&] {
      return ::openat(in.folder.get(), in.name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }));
    if (fd.get() >= 0) break;
    if (errno != EEXIST || tries == kCreateTries) fail_open(in, path, errno);
    // One left by a run that was stopped: only a plain file is ours to remove.
    const FileKind kind = kind_at(in);
    if (kind == FileKind::plain) {
      if (::unlinkat(in.folder.get(), in.name.c_str(), 0) != 0 && errno != ENOENT) {
        fail(path, errno);
      }
    } else if (kind != FileKind::none) {
      refuse(path, kind, FileKind::plain);
    }
  }
  write_all(fd.get(), content, path);
  return fd;
}

}  // namespace

void write_file(const std::string& path, std::string_view content, bool sync_it) {
  util::Descriptor fd = written_anew(path, content);
  if (sync_it) sync(fd.get(), path);
  if (fd.close() != 0) fail(path, errno);
}

WrittenFile write_file_started(const std::string& path, std::string_view content) {
  WrittenFile file(written_anew(path, content), path);
  // Only a hint: where the host cannot, finish() waits for all of it.
  ::sync_file_range(file.fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return file;
}

void WrittenFile::finish() {
  sync(fd_.get(), path_);
  if (fd_.close() != 0) fail(path_, errno);
}

void append_synced(const std::string& path, std::string_view text) {
  const InFolder in = in_folder(path);
  struct stat st {};
  util::Descriptor fd = open_plain(in, path, O_WRONLY | O_APPEND, &st);
  if (fd.get() < 0) fail(path, ENOENT);
  // Made new by mbxstore, it has no other name; one that has was put in
  // its place, and may be any file of the host.
  if (st.st_nlink != 1)
    throw Failure{path + ": has another name too, so mbxstore does not write it"};
  write_all(fd.get(), text, path);
  sync(fd.get(), path);
  if (fd.close() != 0) fail(path, errno);
}

void rename_over(const std::string& from, const std::string& to) {
  const InFolders in = in_folders(from, to);
  require_plain(in.from, from);
  if (::renameat(in.from.folder.get(), in.from.name.c_str(), in.to_folder, in.to_name.c_str()) !=
      0) {
    fail(to, errno);
  }
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  const InFolders in = in_folders(from, to);
  require_plain(in.from, from);
  if (::renameat2(in.from.folder.get(), in.from.name.c_str(), in.to_folder, in.to_name.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) fail(to, errno);
  // A file system that cannot refuse in the rename itself: a second name
  // for the file can, and then the first goes.
  if (::linkat(in.from.folder.get(), in.from.name.c_str(), in.to_folder, in.to_name.c_str(), 0) !=
      0) {
    if (errno == EEXIST) return false;
    fail(to, errno);
  }
  remove_file(from);
  return true;
}

void remove_file(const std::string& path) {
  const InFolder in = in_folder(path);
  const FileKind kind = kind_at(in);
  if (kind == FileKind::none) return;
  if (kind != FileKind::plain) refuse(path, kind, FileKind::plain);
  if (::unlinkat(in.folder.get(), in.name.c_str(), 0) != 0 && errno != ENOENT) fail(path, errno);
}

bool exists(const std::string& path) { return kind_of(path) != FileKind::none; }

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail(path, errno);
}

void sync_folder(const std::string& path) {
  util::Descriptor fd(open_retrying(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (fd.get() < 0) {
    const int reason = errno;
    const FileKind kind = kind_of(path);
    if (kind != FileKind::folder && kind != FileKind::none) refuse(path, kind, FileKind::folder);
    fail(path, reason);
  }
  sync(fd.get(), path);
}

std::vector<FolderEntry> folder_entries(const std::string& path) {
  const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int reason = errno;
    const FileKind kind = kind_of(path);
    if (kind != FileKind::folder && kind != FileKind::none) refuse(path, kind, FileKind::folder);
    fail(path, reason);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    const int reason = errno;
    ::close(fd);
    fail(path, reason);
  }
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
    FileKind kind = FileKind::device;
    switch (entry->d_type) {
      case DT_REG:
        kind = FileKind::plain;
        break;
      case DT_DIR:
        kind = FileKind::folder;
        break;
      case DT_LNK:
        kind = FileKind::link;
        break;
      case DT_FIFO:
        kind = FileKind::fifo;
        break;
      case DT_SOCK:
        kind = FileKind::socket;
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = kind_of_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back({name, kind});
  }
}

std::string canonical_folder(const std::string& path) {
  // Given null, realpath allocates the path itself, and free has to release it.
  const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) fail(path, errno);
  const std::string canonical = resolved.get();
  // realpath resolves a plain file just as well, so the folder test comes after it.
  if (!is_folder(canonical)) fail(path, ENOTDIR);
  return canonical;
}

}  // namespace store

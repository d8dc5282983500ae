#include "dos/posix/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "dos/error.h"
#include "dos/posix/errno_table.h"
#include "dos/posix/root.h"
#include "util/descriptor.h"
#include "util/retry.h"

namespace dos {

namespace {

[[noreturn]] void fail(int host_errno) { throw Error{code_from_errno(host_errno)}; }
[[noreturn]] void fail() { fail(errno); }

// A folder that is missing, or that a link out of the drive stands for, is a
// path DOS cannot find, not a file.
[[noreturn]] void fail_folder() {
  if (errno == ENOENT || errno == EXDEV) throw Error{kPathNotFound};
  fail();
}

std::string last_component(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  const std::size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
}

// The folder part of a path below a root ("" for a name in the root itself)
// and its last name.
std::pair<std::string, std::string> split_last(const std::string& below) {
  const std::size_t end = below.find_last_not_of('/');
  if (end == std::string::npos) return {"", "."};
  const std::size_t slash = below.rfind('/', end);
  if (slash == std::string::npos) return {"", below.substr(0, end + 1)};
  return {below.substr(0, slash), below.substr(slash + 1, end - slash)};
}

std::string below_of(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// renameat2 with RENAME_NOREPLACE; ENOSYS where the host has no such call.
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
#ifdef SYS_renameat2
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, kNoReplace));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// What the host says of one name of a folder, as much as an entry needs:
// not the whole stat, which is five times its size, for each of a batch of
// thousands.
struct Look {
  int error = 0;  // errno of a look that failed
  bool link = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::time_t mtime = 0;  // UTC
};

Look look_of(const struct stat& st) {
  Look look;
  look.link = S_ISLNK(st.st_mode);
  look.directory = S_ISDIR(st.st_mode);
  look.size = look.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
  look.mtime = st.st_mtime;
  return look;
}

// Without its time, for a lookup: the first local time of a run reads the
// host's time zone, five system calls that a lookup can do without.
HostEntry entry_of(std::string name, const Look& look) {
  HostEntry entry;
  entry.name = std::move(name);
  entry.directory = look.directory;
  entry.size = look.size;
  return entry;
}

HostEntry entry_of(std::string name, const Look& look, LocalTime& local_time) {
  HostEntry entry = entry_of(std::move(name), look);
  entry.mtime = local_time.seconds(look.mtime);
  return entry;
}

// Names of a folder looked at in one go. The next batch is read while the
// looks at one are made.
constexpr std::size_t kBatch = 8192;
// Looks are shared out among a few threads once there are this many: the
// kernel answers them side by side, and a thread costs less than the looks
// it takes over. Measured on two cores: at 100 names two threads cost more
// than they take over (mbxlist's run 0.1 ms longer), at 1,000 they take a
// tenth off it.
constexpr std::size_t kSharedFrom = 256;
constexpr unsigned kMaxLookers = 6;

void look_at(int folder, const std::vector<std::string>& names, std::vector<Look>& looks,
             std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    struct stat st {};
    if (::fstatat(folder, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      looks[i] = Look{};
      looks[i].error = errno;
      continue;
    }
    looks[i] = look_of(st);
  }
}

// The looks at a batch of names beside `folder`: made by threads of their
// own that work on while the caller goes on, or (for a few names, or a
// share no thread could be started for) at once. Done when it goes.
class Lookers {
 public:
  Lookers(int folder, const std::vector<std::string>& names, std::vector<Look>& looks,
          unsigned threads) {
    looks.resize(names.size());
    if (names.size() < kSharedFrom) threads = 0;
    if (threads == 0) {
      look_at(folder, names, looks, 0, names.size());
      return;
    }
    const std::size_t share = (names.size() + threads - 1) / threads;
    helpers_.reserve(threads);
    for (std::size_t begin = 0; begin < names.size(); begin += share) {
      const std::size_t end = std::min(begin + share, names.size());
      try {
        helpers_.emplace_back(
            [&, folder, begin, end] { look_at(folder, names, looks, begin, end); });
      } catch (const std::system_error&) {
        look_at(folder, names, looks, begin, end);
      }
    }
  }
  ~Lookers() {
    for (std::thread& helper : helpers_) helper.join();
  }
  Lookers(const Lookers&) = delete;
  Lookers& operator=(const Lookers&) = delete;

 private:
  std::vector<std::thread> helpers_;
};

// The cores this process may run on (one call, where the number of the
// machine's cores is read from a file).
unsigned cores_to_share() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// A folder below a root, opened with flags besides O_DIRECTORY.
util::Descriptor open_folder(PosixRoot& root, const std::string& below, int flags,
                             bool& with_openat2) {
  if (!root.is_open()) fail_folder();
  util::Descriptor fd(root.open(below, flags | O_DIRECTORY | O_CLOEXEC, 0, with_openat2));
  if (fd.get() < 0) fail_folder();
  return fd;
}

// A folder's names read straight from the kernel: a stream of the C
// library would first ask three more calls of the descriptor, for every
// folder a run reads.
class Folder {
 public:
  // The first read asks for first_bytes at most, where a caller wants to
  // know no more than the first few names.
  explicit Folder(util::Descriptor fd, std::size_t first_bytes = kBufferBytes)
      : fd_(std::move(fd)),
        buffer_(new char[kBufferBytes]),
        ask_(std::clamp(first_bytes, kLeastBytes, kBufferBytes)) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The next name other than "." and ".."; nothing at the end.
  std::optional<std::string> next() {
    for (;;) {
      if (next_ == end_) {
        const ssize_t got =
            ::getdents64(fd_.get(), buffer_.get(), std::exchange(ask_, kBufferBytes));
        // A folder removed while open reads as at its end, as POSIX has
        // readdir() take it.
        if (got < 0 && errno != ENOENT) fail();
        if (got <= 0) return std::nullopt;
        next_ = 0;
        end_ = static_cast<std::size_t>(got);
      }
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.get() + next_);
      next_ += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return std::string(name);
    }
  }
  int fd() const { return fd_.get(); }

 private:
  static constexpr std::size_t kBufferBytes = 32 * 1024;
  // Room for a record of the longest name.
  static constexpr std::size_t kLeastBytes = 1024;
  util::Descriptor fd_;
  // Aligned for the records the kernel writes into it, as new[] aligns.
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::size_t ask_;
};

// What the kernel's record of a name of the usual length takes: the first
// read of a folder whose first few names are wanted need be no larger than
// that many of them, and "." and "..".
constexpr std::size_t kRecordBytes = 32;
constexpr std::size_t kAllBytes = std::numeric_limits<std::size_t>::max();

}  // namespace

std::int64_t LocalTime::seconds(std::time_t utc) {
  if (known_ && utc == utc_) return local_;
  struct tm local {};
  local_ =
      localtime_r(&utc, &local) == nullptr ? utc : static_cast<std::int64_t>(utc) + local.tm_gmtoff;
  utc_ = utc;
  known_ = true;
  return local_;
}

PosixFile::~PosixFile() {
  if (pending_) helper_->wait();
  ::close(fd_);
}

std::size_t PosixFile::read(char* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = util::retry([&] { return ::read(fd_, buffer + done, n - done); });
    if (got < 0) fail();
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

PosixFile::Written PosixFile::write_all(const char* data, std::size_t n) {
  Written written;
  while (written.bytes < n) {
    const ssize_t put =
        util::retry([&] { return ::write(fd_, data + written.bytes, n - written.bytes); });
    if (put < 0) {
      // The disk took what it could; the caller sees a short write.
      if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) written.error = errno;
      break;
    }
    if (put == 0) break;
    written.bytes += static_cast<std::size_t>(put);
  }
  return written;
}

std::size_t PosixFile::write(const char* data, std::size_t n) {
  const Written written = write_all(data, n);
  if (written.error != 0) fail(written.error);
  return written.bytes;
}

void PosixFile::start_write(const char* data, std::size_t n) {
  if (!helper_) {
    written_ = write_all(data, n);
    return;
  }
  pending_ = true;
  helper_->run([this, data, n] { written_ = write_all(data, n); });
}

std::size_t PosixFile::finish_write() {
  if (std::exchange(pending_, false)) helper_->wait();
  const Written written = std::exchange(written_, Written{});
  if (written.error != 0) fail(written.error);
  return written.bytes;
}

void PosixFile::seek(std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    throw Error{kSeekError};
  }
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) fail();
}

std::uint64_t PosixFile::length() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail();
  return static_cast<std::uint64_t>(st.st_size);
}

PosixRoot& PosixFs::root(const std::string& folder) {
  if (const auto found = roots_.find(folder); found != roots_.end()) return found->second;
  PosixRoot opened(folder);
  if (!opened.is_open()) {
    const int reason = errno;
    unopened_.emplace(std::move(opened));
    errno = reason;
    return *unopened_;
  }
  return roots_.emplace(folder, std::move(opened)).first->second;
}

std::optional<HostEntry> PosixFs::stat(const HostPath& path) {
  PosixRoot& root = this->root(path.root);
  if (!root.is_open()) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail();
  }
  // A lookup walks a path a name at a time, so the folder of each name was
  // found a moment before: one look beside it, without following the name,
  // does where nothing but a plain name lies on the way. A link, and
  // whatever is odd, goes the whole way below the root.
  struct stat st {};
  if (path.below.empty()) {
    if (::fstat(root.fd(), &st) != 0) fail();
    return entry_of(last_component(path.full()), look_of(st));
  }
  const auto [folder_below, name] = split_last(path.below);
  if (name != "." && name != "..") {
    if (const int folder = held_folder(root, path.root, folder_below); folder >= 0) {
      if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(st.st_mode)) {
          last_look_ = LastLook{key_of(path), S_ISREG(st.st_mode), S_ISDIR(st.st_mode),
                                static_cast<std::uint64_t>(st.st_size)};
          return entry_of(name, look_of(st));
        }
      } else if (errno == ENOENT) {
        return std::nullopt;
      }
    }
  }
  const util::Descriptor fd(root.open(path.below, O_PATH | O_CLOEXEC, 0, openat2_));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EXDEV) return std::nullopt;
    fail();
  }
  if (::fstat(fd.get(), &st) != 0) fail();
  return entry_of(last_component(path.full()), look_of(st));
}

std::string PosixFs::key_of(const HostPath& path) {
  std::string key = path.root;
  return key.append(1, '\0').append(path.below);
}

PosixFs::LastLook PosixFs::look_beside(int folder, const HostPath& path, const std::string& name) {
  std::string key = key_of(path);
  if (last_look_ && last_look_->key == key) return *std::exchange(last_look_, std::nullopt);
  last_look_.reset();
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail();
  return LastLook{std::move(key), S_ISREG(st.st_mode), S_ISDIR(st.st_mode),
                  static_cast<std::uint64_t>(st.st_size)};
}

int PosixFs::held_folder(PosixRoot& root, const std::string& root_folder,
                         const std::string& below) {
  if (below.empty()) return root.fd();
  std::string key = root_folder;
  key.append(1, '\0').append(below);
  if (const auto found = held_.find(key); found != held_.end()) return found->second.get();
  util::Descriptor fd(root.open(below, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, openat2_));
  if (fd.get() < 0) return -1;
  // A run looks into a handful of folders; one that wanders holds no more
  // than this many descriptors.
  if (held_.size() >= kHeldFolders) held_.clear();
  return held_.emplace(std::move(key), std::move(fd)).first->second.get();
}

// A folder a change is made in: held, where it can be, as lookups hold the
// folders they look into (a run removes and renames in the folder it looked
// in a moment before), or else opened for the change alone, which fails as
// a folder that is not there fails.
class PosixFs::HeldOrOpened {
 public:
  HeldOrOpened(PosixFs& fs, PosixRoot& root, const std::string& root_folder,
               const std::string& below)
      : fd_(root.is_open() ? fs.held_folder(root, root_folder, below) : -1) {
    if (fd_ < 0) {
      opened_ = open_folder(root, below, O_PATH, fs.openat2_);
      fd_ = opened_.get();
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
  util::Descriptor opened_;
};

void PosixFs::scan(const HostPath& folder, const std::function<bool(std::string_view)>& keep,
                   const std::function<void(HostEntry&&)>& each) {
  PosixRoot& root = this->root(folder.root);
  Folder dir(open_folder(root, folder.below, O_RDONLY, openat2_));
  bool more = true;
  const auto read_batch = [&](std::vector<std::string>& names) {
    names.clear();
    while (more && names.size() < kBatch) {
      std::optional<std::string> name = dir.next();
      if (!name) {
        more = false;
      } else if (keep(*name)) {
        names.push_back(std::move(*name));
      }
    }
  };
  std::vector<std::string> names;
  std::vector<std::string> next;
  std::vector<Look> looks;
  read_batch(names);
  // No more threads than the process has cores (on two, six took a tenth
  // longer than two), and none on one, where a thread only waits its turn.
  unsigned threads = 0;
  if (names.size() >= kSharedFrom) {
    const unsigned cores = cores_to_share();
    threads = cores < 2 ? 0 : std::min(kMaxLookers, cores);
  }
  while (!names.empty()) {
    {
      Lookers lookers(dir.fd(), names, looks, threads);
      read_batch(next);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      Look& look = looks[i];
      if (look.error == ENOENT) continue;  // gone since readdir saw it
      if (look.error != 0) fail(look.error);
      if (look.link) {
        // What it leads to, found as open would find it.
        const util::Descriptor target(
            root.open(below_of(folder.below, names[i]), O_PATH | O_CLOEXEC, 0, openat2_));
        if (target.get() < 0) {
          if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV) continue;
          fail();
        }
        struct stat st {};
        if (::fstat(target.get(), &st) != 0) fail();
        look = look_of(st);
      }
      each(entry_of(std::move(names[i]), look, local_time_));
    }
    names.swap(next);
  }
}

std::optional<std::vector<std::string>> PosixFs::names_if_few(const HostPath& folder,
                                                              std::size_t most) {
  PosixRoot& root = this->root(folder.root);
  const std::size_t most_bytes =
      most < kAllBytes / kRecordBytes - 2 ? (most + 2) * kRecordBytes : kAllBytes;
  Folder dir(open_folder(root, folder.below, O_RDONLY, openat2_), most_bytes);
  std::vector<std::string> names;
  while (std::optional<std::string> name = dir.next()) {
    if (names.size() == most) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return names;
}

std::size_t PosixFs::first_present(const HostPath& folder, const std::vector<std::string>& wanted) {
  PosixRoot& root = this->root(folder.root);
  // Opened for reading, as names() opens it: a folder that cannot be listed
  // fails here too.
  const util::Descriptor dir(open_folder(root, folder.below, O_RDONLY, openat2_));
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    struct stat st {};
    if (::fstatat(dir.get(), wanted[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return i;
    if (errno != ENOENT && errno != ENAMETOOLONG) fail();
  }
  return wanted.size();
}

namespace {

// Non-blocking until it is known to be a file: a pipe would wait for its
// other end, a terminal would become the controlling one. A regular file
// reads and writes the same either way, so the flag stays.
int open_flags(OpenMode mode) {
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::read:
      return flags | O_RDONLY;
    case OpenMode::write:
      return flags | O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::read_write:
      return flags | O_RDWR | O_CREAT;
  }
  return flags;
}

}  // namespace

std::unique_ptr<HostFile> PosixFs::opened_file(int fd) {
  auto file = std::make_unique<PosixFile>(fd, helper_);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail();
  if (!S_ISREG(st.st_mode)) throw Error{kAccessDenied};
  return file;
}

bool PosixFs::leads_out(PosixRoot& root, const HostPath& path) {
  // Leaving the drive through the file's own name refuses the file; on the
  // way to it, the folder is not there.
  const util::Descriptor folder(
      root.open(split_last(path.below).first, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, openat2_));
  if (folder.get() < 0) throw Error{kPathNotFound};
  return true;
}

std::unique_ptr<HostFile> PosixFs::open(const HostPath& path, OpenMode mode) {
  if (mode != OpenMode::read) last_look_.reset();
  PosixRoot& root = this->root(path.root);
  if (!root.is_open()) fail_folder();
  const int fd = root.open(path.below, open_flags(mode), 0666, openat2_);
  if (fd < 0) {
    // A pipe with no reader, a socket, a device that is not there.
    if (errno == ENXIO || errno == ENODEV) throw Error{kAccessDenied};
    if (errno == EXDEV && leads_out(root, path)) throw Error{kAccessDenied};
    // A file being made cannot be missing itself: a folder on its way is.
    if (mode != OpenMode::read) fail_folder();
    fail();
  }
  return opened_file(fd);
}

HostFs::Existing PosixFs::open_existing(const HostPath& path) {
  PosixRoot& root = this->root(path.root);
  if (!root.is_open()) fail_folder();
  const int fd = root.open(path.below, open_flags(OpenMode::read), 0, openat2_);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ENXIO || errno == ENODEV) throw Error{kAccessDenied};
    if (errno == EXDEV) return {nullptr, leads_out(root, path)};
    fail();
  }
  return {opened_file(fd)};
}

void PosixFs::remove(const HostPath& path) {
  PosixRoot& root = this->root(path.root);
  const auto [folder_below, name] = split_last(path.below);
  const HeldOrOpened folder(*this, root, path.root, folder_below);
  // The kernel gives back a file's pages and blocks when the last hold on it
  // goes, which for a large one takes a while: held over its removal, it
  // goes when the helper lets go of it, while the program goes on. The name
  // goes here, as ever; a run that ends first lets go of it as it ends.
  util::Descriptor held;
  const bool known = last_look_ && last_look_->key == key_of(path);
  struct stat st {};
  const bool large = known ? last_look_->regular && last_look_->size >= kFreedMeanwhile
                           : ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISREG(st.st_mode) &&
                                 static_cast<std::uint64_t>(st.st_size) >= kFreedMeanwhile;
  last_look_.reset();
  if (large) {
    held = util::Descriptor(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0) fail();
  if (held.get() < 0) return;
  const int fd = held.release();
  helper_->run([fd] { ::close(fd); });
}

void PosixFs::rename(const HostPath& from, const HostPath& to) {
  const auto [from_below, source] = split_last(from.below);
  const auto [to_below, target] = split_last(to.below);
  const HeldOrOpened from_dir(*this, root(from.root), from.root, from_below);
  if (look_beside(from_dir.get(), from, source).directory) throw Error{kAccessDenied};
  // A name given another in its own folder, as a run's are: that folder once.
  // Another folder is opened for the rename alone, so that holding it cannot
  // let go of the first.
  const bool same_folder = from.root == to.root && from_below == to_below;
  const util::Descriptor to_opened(
      same_folder ? util::Descriptor() : open_folder(root(to.root), to_below, O_PATH, openat2_));
  const int to_dir = same_folder ? from_dir.get() : to_opened.get();
  if (renameat2_) {
    if (rename_noreplace(from_dir.get(), source.c_str(), to_dir, target.c_str()) == 0) return;
    // DOS never replaces: a target that is there refuses the rename.
    if (errno == EEXIST) throw Error{kAccessDenied};
    if (errno == ENOSYS) renameat2_ = false;
    if (errno != ENOSYS && errno != EINVAL) fail();
  }
  // Kernels and file systems without RENAME_NOREPLACE: a link refuses an
  // existing target as well, and the old name goes once the new one is there.
  if (::linkat(from_dir.get(), source.c_str(), to_dir, target.c_str(), 0) != 0) {
    if (errno == EEXIST) throw Error{kAccessDenied};
    fail();
  }
  if (::unlinkat(from_dir.get(), source.c_str(), 0) != 0) fail();
}

std::uint64_t PosixFs::free_bytes(const HostPath& folder) {
  // What this program removed is free by now, as it would be on DOS.
  helper_->wait();
  PosixRoot& root = this->root(folder.root);
  struct statvfs st {};
  // A drive's own folder is held open already; a listing asks for its
  // free bytes every time.
  if (folder.below.empty() && root.is_open()) {
    if (::fstatvfs(root.fd(), &st) != 0) fail();
  } else {
    const util::Descriptor fd(open_folder(root, folder.below, O_PATH, openat2_));
    if (::fstatvfs(fd.get(), &st) != 0) fail();
  }
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace dos

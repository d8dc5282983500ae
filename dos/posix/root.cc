#include "dos/posix/root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>

#include "dos/path.h"
#include "util/retry.h"

namespace dos {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// openat2 keeping to the folder; ENOSYS where the host cannot.
int open_with_openat2(int folder, const std::string& below, int flags, mode_t mode) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  open_how how{};
  how.flags = static_cast<std::uint32_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  // Magic links (/proc/self/fd/...) lead wherever the descriptor does.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* path = below.empty() ? "." : below.c_str();
  return static_cast<int>(
      util::retry([&] { return ::syscall(SYS_openat2, folder, path, &how, sizeof how); }));
#else
  (void)folder;
  (void)below;
  (void)flags;
  (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

// The target of the link an O_PATH descriptor stands for.
std::optional<std::string> read_link(int link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) == target.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace

PosixRoot::PosixRoot(std::string folder)
    : folder_(std::move(folder)),
      fd_(util::retry([&] { return ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); })) {}

int PosixRoot::open(const std::string& below, int flags, mode_t mode, bool& with_openat2) {
  if (with_openat2) {
    const int fd = open_with_openat2(fd_.get(), below, flags, mode);
    if (fd >= 0) return fd;
    // ENOSYS: an older kernel. EPERM: a filter that forbids the call, or a
    // refusal the walk will meet again. EXDEV: an escape, or an absolute link
    // that stays inside, which the kernel refuses as well. EAGAIN: a rename
    // on the way while it looked.
    if (errno == ENOSYS) with_openat2 = false;
    if (errno != ENOSYS && errno != EPERM && errno != EXDEV && errno != EAGAIN) return -1;
  }
  return walk(below, flags, mode);
}

// Every name is looked at without following it, from the descriptor of the
// folder before it, so that nothing swapped in meanwhile leads elsewhere; a
// link is read and its target walked in its place.
int PosixRoot::walk(const std::string& below, int flags, mode_t mode) {
  std::vector<util::Descriptor> folders;  // gone into, below the root
  const auto here = [&] { return folders.empty() ? fd_.get() : folders.back().get(); };
  std::deque<std::string> pending;
  for (std::string& name : path_pieces(below, '/')) pending.push_back(std::move(name));
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.empty()) {
        errno = EXDEV;
        return -1;
      }
      folders.pop_back();
      continue;
    }
    const bool last = pending.empty();
    util::Descriptor probe(util::retry(
        [&] { return ::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    struct stat st {};
    if (probe.get() >= 0 && ::fstat(probe.get(), &st) != 0) return -1;
    if (probe.get() >= 0 && S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return -1;
      }
      const std::optional<std::string> target = read_link(probe.get());
      if (!target) return -1;
      std::vector<std::string> names;
      if (!target->empty() && target->front() == '/') {
        std::optional<std::vector<std::string>> inner = inside(*target);
        if (!inner) {
          errno = EXDEV;
          return -1;
        }
        folders.clear();
        names = std::move(*inner);
      } else {
        names = path_pieces(*target, '/');
      }
      pending.insert(pending.begin(), names.begin(), names.end());
      continue;
    }
    if (!last) {
      if (probe.get() < 0) return -1;
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      folders.push_back(std::move(probe));
      continue;
    }
    if (probe.get() < 0 && errno != ENOENT) return -1;
    if ((flags & O_PATH) != 0 && probe.get() >= 0) {
      if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      return probe.release();
    }
    // Never through a link made since the look: O_NOFOLLOW refuses it, and
    // it is looked at again.
    const int fd =
        util::retry([&] { return ::openat(here(), name.c_str(), flags | O_NOFOLLOW, mode); });
    if (fd >= 0 || errno != ELOOP || ++links > kMaxLinks) return fd;
    pending.push_front(name);
  }
  return util::retry([&] { return ::openat(here(), ".", flags, mode); });
}

std::optional<std::vector<std::string>> PosixRoot::inside(std::string_view target) {
  if (!real_) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder_.c_str(), nullptr),
                                                           &std::free);
    // A folder moved since it was opened has no path that surely names it.
    struct stat named {};
    struct stat opened {};
    if (real == nullptr || ::stat(real.get(), &named) != 0 || ::fstat(fd_.get(), &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      return std::nullopt;
    }
    real_ = path_pieces(real.get(), '/');
  }
  std::vector<std::string> names;
  for (std::string& name : path_pieces(target, '/')) {
    if (name != ".") names.push_back(std::move(name));
  }
  if (names.size() < real_->size() || !std::equal(real_->begin(), real_->end(), names.begin())) {
    return std::nullopt;
  }
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(real_->size()));
  return names;
}

}  // namespace dos

#include "dos/posix/drive_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <compare>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "util/retry.h"

namespace dos {

namespace {

// The highest descriptor looked at where /proc does not list them.
constexpr int kLastDescriptor = 1023;
// After the deadline the alarm rings again this often, in case it rang
// before the wait began.
constexpr long kAlarmRepeatNs = 20'000'000;

struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

FolderId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    for (int fd = 0; fd <= kLastDescriptor; ++fd) fds.push_back(fd);
    return fds;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (fault == std::errc() && end == name.data() + name.size() && fd != ::dirfd(dir)) {
      fds.push_back(fd);
    }
  }
  ::closedir(dir);
  return fds;
}

// The status flags of an open descriptor that flock can lock.
std::optional<int> lockable_status(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || (status & O_PATH) != 0) return std::nullopt;  // flock refuses those
  return status;
}

// The folder an inherited descriptor is open on, when a caller's lock may
// be held on it. A descriptor that survived exec has no close-on-exec; those
// this process opens itself all have it, so none of them is taken for a
// caller's lock.
std::optional<FolderId> inherited_folder(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || (flags & FD_CLOEXEC) != 0) return std::nullopt;
  if (!lockable_status(fd)) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return id_of(st);
}

// Every folder this process got a descriptor of from whoever started it.
std::map<FolderId, int> inherited_folders() {
  std::map<FolderId, int> found;
  for (const int fd : open_descriptors()) {
    if (const std::optional<FolderId> id = inherited_folder(fd)) found.emplace(*id, fd);
  }
  return found;
}

[[noreturn]] void cannot_lock(const std::string& folder, int reason) {
  throw SessionError{folder + ": cannot lock the drive folder: " + std::strerror(reason)};
}

// Ends a wait in the kernel at a deadline: a timer that signals this thread
// alone, with a handler that does nothing and does not restart the wait.
// A lock with a deadline waits in the kernel rather than asking again now
// and then, because the kernel wakes its waiters as the lock goes, while an
// asker only wins when it happens to ask first after a release: with many
// users at one box, some lost for the whole wait to the others.
class DeadlineAlarm {
 public:
  explicit DeadlineAlarm(DriveLock::Deadline deadline) {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    sigaction(signal(), &quiet, &old_action_);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal());
    pthread_sigmask(SIG_UNBLOCK, &mask, &old_mask_);

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal();
    event._sigev_un._tid = gettid();  // the C library names no field for it
    armed_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    if (!armed_) return;
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration(std::chrono::nanoseconds(1)));
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    when.it_interval.tv_nsec = kAlarmRepeatNs;
    timer_settime(timer_, 0, &when, nullptr);
  }
  ~DeadlineAlarm() {
    if (armed_) timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    sigaction(signal(), &old_action_, nullptr);
  }
  DeadlineAlarm(const DeadlineAlarm&) = delete;
  DeadlineAlarm& operator=(const DeadlineAlarm&) = delete;

  // Without a timer the wait could not end: the caller asks once instead.
  bool armed() const { return armed_; }

 private:
  // A signal of the program's own, which no library or user sends.
  static int signal() { return SIGRTMIN; }

  struct sigaction old_action_ {};
  sigset_t old_mask_{};
  timer_t timer_{};
  bool armed_ = false;
};

// Takes the lock on one descriptor in `mode` (LOCK_EX or LOCK_SH); false
// when the deadline came first.
bool take(int fd, int mode, const std::string& folder,
          const std::optional<DriveLock::Deadline>& deadline) {
  if (!deadline) {
    if (util::retry([&] { return ::flock(fd, mode); }) != 0) cannot_lock(folder, errno);
    return true;
  }
  if (::flock(fd, mode | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK && errno != EINTR) cannot_lock(folder, errno);
  if (std::chrono::steady_clock::now() >= *deadline) return false;
  const DeadlineAlarm alarm(*deadline);
  if (!alarm.armed()) return false;
  for (;;) {
    if (::flock(fd, mode) == 0) return true;
    if (errno != EINTR) cannot_lock(folder, errno);
    if (std::chrono::steady_clock::now() >= *deadline) return false;
  }
}

}  // namespace

DriveLock::DriveLock(DriveLock&& other) noexcept
    : passed_(std::move(other.passed_)), held_(std::exchange(other.held_, {})) {}

DriveLock& DriveLock::operator=(DriveLock&& other) noexcept {
  if (this != &other) {
    release();
    passed_ = std::move(other.passed_);
    held_ = std::exchange(other.held_, {});
  }
  return *this;
}

std::optional<unsigned> FolderLooks::mode(const std::string& path) {
  for (const auto& [seen, mode] : seen_) {
    if (seen == path) return mode;
  }
  struct stat st {};
  std::optional<unsigned> mode;
  if (::lstat(path.c_str(), &st) == 0) mode = st.st_mode;
  seen_.emplace_back(path, mode);
  return mode;
}

bool DriveLock::lock(const std::vector<std::string>& folders, std::optional<Deadline> deadline,
                     FolderLooks* looks) {
  release();
  busy_.clear();
  if (folders.empty()) return true;
  struct Chosen {
    Held held;
    std::string folder;
    int mode;
  };
  std::map<FolderId, Chosen> chosen;  // in the order they are locked
  const auto give_up = [&] {
    for (const auto& [id, c] : chosen) held_.push_back(c.held);
    release();
  };
  std::vector<std::pair<FolderId, int>> passed;
  for (const int fd : passed_) {
    if (const std::optional<FolderId> id = inherited_folder(fd)) passed.emplace_back(*id, fd);
  }
  // A folder wanted twice is locked once, exclusively when either wants it so.
  const auto choose = [&](const std::string& folder, int mode) {
    if (!passed.empty()) {
      // A folder the caller's lock holds needs no descriptor of its own.
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const FolderId id = id_of(st);
        const auto it = std::find_if(passed.begin(), passed.end(),
                                     [&](const auto& entry) { return entry.first == id; });
        if (it != passed.end()) {
          const auto [at, fresh] = chosen.emplace(id, Chosen{{it->second, false}, folder, mode});
          if (!fresh && mode == LOCK_EX) at->second.mode = LOCK_EX;
          return;
        }
      }
    }
    const int fd =
        util::retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return;
      const int reason = errno;
      give_up();
      cannot_lock(folder, reason);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int reason = errno;
      ::close(fd);
      give_up();
      cannot_lock(folder, reason);
    }
    const auto [at, fresh] = chosen.emplace(id_of(st), Chosen{{fd, true}, folder, mode});
    if (!fresh) {
      ::close(fd);
      if (mode == LOCK_EX) at->second.mode = LOCK_EX;
    }
  };
  for (const std::string& folder : folders) {
    choose(folder, LOCK_EX);
    for (const std::string& above : guarded_ancestors(folder, looks)) choose(above, LOCK_SH);
  }
  // Looked for only when a folder turns out to be locked: by whoever started
  // this program on a descriptor it did not pass (flock(1)), or by another run.
  std::optional<std::map<FolderId, int>> inherited;
  for (auto& [id, c] : chosen) {
    bool locked = false;
    try {
      if (c.held.opened) {
        if (::flock(c.held.fd, c.mode | LOCK_NB) == 0) continue;
        if (errno != EWOULDBLOCK && errno != EINTR) cannot_lock(c.folder, errno);
        if (!inherited) inherited = inherited_folders();
        if (const auto it = inherited->find(id); it != inherited->end()) {
          ::close(c.held.fd);
          c.held = {it->second, false};
        }
      }
      // A caller's lock is taken over as it is held, exclusive: asking a
      // shared one on its descriptor would weaken the caller's own.
      locked = take(c.held.fd, c.held.opened ? c.mode : LOCK_EX, c.folder, deadline);
    } catch (const SessionError&) {
      give_up();
      throw;
    }
    if (!locked) {
      busy_ = c.folder;
      give_up();
      return false;
    }
  }
  for (const auto& [id, c] : chosen) held_.push_back(c.held);
  return true;
}

void DriveLock::release() {
  for (const Held& held : held_) {
    if (held.opened) ::close(held.fd);
  }
  held_.clear();
}

std::vector<int> DriveLock::descriptors() const {
  std::vector<int> fds;
  for (const Held& held : held_) fds.push_back(held.fd);
  return fds;
}

void lock_and_run(DriveLock& lock, std::vector<std::string> folders, const LockedWork& work,
                  FolderLooks* looks) {
  for (;;) {
    lock.lock(folders, std::nullopt, looks);
    std::optional<std::vector<std::string>> instead = work(folders);
    if (!instead) return;
    folders = std::move(*instead);
  }
}

// The folders of a folder's real path from the top down to it, each with
// whether others may open it: every folder on the way lets others through
// and it lets them read it, as opening a folder to flock it needs. Empty when
// the path cannot be resolved.
struct Step {
  std::string folder;
  bool others_may_open;
};

// The steps of a real path, each name looked at following it or not (then
// through `looks` when given); not following, false when a name is a link or
// cannot be looked at.
bool walk_steps(const std::string& path, std::vector<Step>& steps, bool follow,
                FolderLooks* looks) {
  bool through = true;  // every folder above lets others through
  for (std::size_t end = 0;;) {
    const std::size_t slash = path.find('/', end + 1);
    // "/a", "/a/b", ...: the search starts past the leading slash.
    std::string prefix = path.substr(0, slash);
    std::optional<unsigned> mode;
    if (!follow && looks != nullptr) {
      mode = looks->mode(prefix);
    } else if (struct stat st{};
               (follow ? ::stat(prefix.c_str(), &st) : ::lstat(prefix.c_str(), &st)) == 0) {
      mode = st.st_mode;
    }
    const bool seen = mode.has_value();
    if (!follow && (!seen || S_ISLNK(*mode))) return false;
    const bool open_to_others = seen && through && (*mode & S_IROTH) != 0;
    through = through && seen && (*mode & S_IXOTH) != 0;
    steps.push_back({std::move(prefix), open_to_others});
    if (slash == std::string::npos) return true;
    end = slash;
  }
}

// An absolute path with no name the kernel would resolve away ("", ".",
// ".."), so that it is its real path when none of its names is a link.
bool plain_absolute(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path == "/") return true;
  for (std::size_t at = 1; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, slash - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = slash + 1;
  }
  return true;
}

std::vector<Step> steps_to(const std::string& folder, FolderLooks* looks) {
  std::vector<Step> steps;
  // A path of plain folders is its own real path: one look at each name,
  // not following it, tells what resolving the path (a readlink of each)
  // and a look at each would. A link on the way goes the long way round.
  if (plain_absolute(folder)) {
    if (walk_steps(folder, steps, false, looks)) return steps;
    steps.clear();
  }
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return steps;
  const std::string path = real;
  std::free(real);
  walk_steps(path, steps, true, nullptr);
  return steps;
}

bool others_may_open(const std::string& folder, FolderLooks* looks) {
  const std::vector<Step> steps = steps_to(folder, looks);
  return !steps.empty() && steps.back().others_may_open;
}

std::vector<std::string> guarded_ancestors(const std::string& folder, FolderLooks* looks) {
  const std::vector<Step> steps = steps_to(folder, looks);
  std::vector<std::string> guarded;
  // Nearest first, up to the first that others may open.
  for (std::size_t i = steps.size() - std::min<std::size_t>(steps.size(), 1); i-- > 0;) {
    if (steps[i].others_may_open) break;
    guarded.push_back(steps[i].folder);
  }
  return guarded;
}

std::vector<std::string> lock_folders(const Session& session, FolderLooks* looks) {
  std::vector<std::string> folders;
  for (const auto& [drive, folder] : session.drives) {
    std::string wanted = folder;
    const std::string directory = session.directory(drive);
    if (directory != "\\" && others_may_open(folder, looks)) {
      std::string below = directory;
      std::replace(below.begin(), below.end(), '\\', '/');
      wanted = (folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder) + below;
    }
    if (std::find(folders.begin(), folders.end(), wanted) == folders.end()) {
      folders.push_back(wanted);
    }
  }
  return folders;
}

bool runs_under_parent_lock(const std::vector<int>& passed) {
  // Every descriptor open at the start came through exec, which closed
  // those marked close-on-exec: what inherited_folder asks of their flags
  // first needs no asking here.
  const auto lockable_folder = [](int fd) {
    const std::optional<int> status = lockable_status(fd);
    if (!status) return false;
    // Opened as a folder, as every lock of this layer is, it is one: the
    // open fails on anything else, and no later call sets the flag.
    if ((*status & O_DIRECTORY) != 0) return true;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  };
  return !passed.empty() && std::all_of(passed.begin(), passed.end(), lockable_folder);
}

}  // namespace dos

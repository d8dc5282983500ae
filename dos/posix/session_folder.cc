#include "dos/posix/session_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/path.h"
#include "util/descriptor.h"
#include "util/retry.h"

namespace dos {

namespace {

// A state file far beyond any screen's is not one this layer wrote.
constexpr std::size_t kLargestState = 1 << 20;
// What mkostemp makes the temporaries of "state" from: these and six more.
constexpr std::string_view kTemporaryPrefix = "state.";
constexpr std::size_t kTemporaryLength = kTemporaryPrefix.size() + 6;
// The temporary of the lock's holder, of the same shape: under the lock
// nobody else makes one, so one name serves, and a killed holder's leftover
// shows itself to the next holder by being in the way. The folder is read
// for leftovers only then, not before every save.
constexpr const char* kLockedTemporary = "state.update";
constexpr const char* kSymbolicLink = "is a symbolic link";

std::string error_text(int host_errno) { return std::strerror(host_errno); }

std::string octal(mode_t mode) {
  std::string text = "0000";
  for (std::size_t i = text.size(); i-- > 0; mode >>= 3)
    text[i] = static_cast<char>('0' + (mode & 7));
  return text;
}

// Whoever else may write into the session steers every program run in it.
void check_owner(const std::string& path, const struct stat& st, uid_t user) {
  if (st.st_uid != user) {
    throw SessionError{path + ": is not yours (owner " + std::to_string(st.st_uid) + ")"};
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw SessionError{path + ": is writable by others (mode " + octal(st.st_mode & 07777) + ")"};
  }
}

void check_file(const std::string& path, const struct stat& st, uid_t user) {
  if (S_ISLNK(st.st_mode)) throw SessionError{path + ": " + kSymbolicLink};
  if (!S_ISREG(st.st_mode)) throw SessionError{path + ": is not a plain file"};
  check_owner(path, st, user);
}

// The temporaries of writers that were killed before their rename. The
// folder holds a few names, read straight into a small buffer: this runs
// before every save.
void remove_leftovers(const std::string& folder) {
  const int fd =
      util::retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  const util::Descriptor dir(fd);
  std::vector<std::string> names;
  alignas(dirent64) char buffer[2048];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name.size() == kTemporaryLength && name.starts_with(kTemporaryPrefix)) {
        names.emplace_back(name);
      }
      at += entry->d_reclen;
    }
  }
  for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
}

[[noreturn]] void write_failed(const std::string& file, const std::string& temporary, int reason) {
  ::unlink(temporary.c_str());
  throw SessionError{file + ": cannot write the session file: " + error_text(reason)};
}

std::string host_cwd() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) {
      throw SessionError{"cannot find the working directory: " + error_text(errno)};
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Removes the files of a folder and then the folder; what cannot go stays.
void remove_folder(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    for (const std::string& name : names) ::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

}  // namespace

PosixSessionStore::PosixSessionStore(std::string folder, bool create)
    : folder_(std::move(folder)), user_(::geteuid()) {
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      throw SessionError{folder_ + ": cannot use the session folder: " + error_text(errno)};
    }
    if (!create) return;
    if (::mkdir(folder_.c_str(), 0700) != 0) {
      const int reason = errno;
      if (reason != EEXIST) {
        throw SessionError{folder_ + ": cannot make the session folder: " + error_text(reason)};
      }
    } else if (::chmod(folder_.c_str(), 0700) != 0) {  // whatever the umask took away
      throw SessionError{folder_ + ": cannot make the session folder: " + error_text(errno)};
    }
    if (::lstat(folder_.c_str(), &st) != 0) {
      throw SessionError{folder_ + ": cannot use the session folder: " + error_text(errno)};
    }
  }
  if (S_ISLNK(st.st_mode)) throw SessionError{folder_ + ": " + kSymbolicLink};
  if (!S_ISDIR(st.st_mode)) {
    // Without create it is a folder with no state file in it, as before.
    if (!create) return;
    throw SessionError{folder_ + ": cannot make the session folder: a file is in the way"};
  }
  check_owner(folder_, st, user_);
  // The lock is taken only when a program saves; a foreign one is refused
  // before anything runs.
  const std::string lock = folder_ + "/lock";
  if (::lstat(lock.c_str(), &st) == 0) check_file(lock, st, user_);
}

PosixSessionStore::~PosixSessionStore() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string PosixSessionStore::file() const { return folder_ + "/state"; }

std::optional<std::string> PosixSessionStore::read() {
  last_read_.reset();
  const std::string path = file();
  // Not blocking on a FIFO someone put there: the check below refuses it.
  const int fd = util::retry(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw SessionError{path + ": " + kSymbolicLink};
    throw SessionError{path + ": cannot read the session file: " + error_text(errno)};
  }
  util::Descriptor in(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw SessionError{path + ": cannot read the session file: " + error_text(errno)};
  }
  check_file(path, st, user_);
  if (st.st_size > static_cast<off_t>(kLargestState)) throw SessionError{path + ": too large"};
  // A state file is never written in place (a new one takes its name), so
  // what has the size it had when opened is all of it: no read to find the
  // end. It is read straight into the text, a byte more than it holds
  // asked for, to see one that grew all the same.
  const auto size = static_cast<std::size_t>(st.st_size);
  std::string text(size + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    const ssize_t got =
        util::retry([&] { return ::read(fd, text.data() + done, text.size() - done); });
    if (got < 0) throw SessionError{path + ": cannot read the session file: " + error_text(errno)};
    done += static_cast<std::size_t>(got);
    if (got == 0 || (done == size && done < text.size())) break;
    if (done > kLargestState) throw SessionError{path + ": too large"};
    if (done == text.size()) text.resize(std::min(text.size() * 2, kLargestState + 1));
  }
  text.resize(done);
  if (done == size) {
    last_read_ = std::move(in);
    last_stat_ = st;
  }
  return text;
}

bool PosixSessionStore::unchanged() {
  if (last_read_.get() < 0) return false;
  struct stat now {};
  if (::fstatat(AT_FDCWD, file().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const struct stat& then = last_stat_;
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         now.st_mode == then.st_mode && now.st_uid == then.st_uid &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

namespace {

// Exchanges the new file with the old and removes the old after: ext4 makes
// a rename over an existing file wait until the new file's blocks are on the
// disk (0.2 to 0.3 ms here, on every save of every program), an exchange
// does not, and either way the name holds a whole session at every moment.
// A writer killed between the two leaves the old text as a temporary, which
// the next save removes. Without a file to exchange with, or on a file
// system that cannot exchange, a plain rename.
void put_in_place(const std::string& temporary, const std::string& file) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary.c_str());
    return;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) write_failed(file, temporary, errno);
}

}  // namespace

void PosixSessionStore::write(const std::string& text) {
  // The file read is the one this write replaces and removes.
  forget_read();
  // A reader sees the old state or the new one, never a part: the new text
  // goes to a file of its own that then takes the place of "state".
  std::string temporary;
  int fd = -1;
  if (depth_ > 0) {
    temporary = folder_ + "/" + kLockedTemporary;
    const auto create = [&] {
      return util::retry([&] {
        return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
      });
    };
    fd = create();
    // A writer killed between making its temporary and the removal after
    // the exchange left it; only the lock's holder can tell that nobody is
    // writing one, and it removes what any killed writer left.
    if (fd < 0 && errno == EEXIST) {
      remove_leftovers(folder_);
      fd = create();
    }
  } else {
    temporary = folder_ + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  }
  if (fd < 0) {
    throw SessionError{file() + ": cannot write the session file: " + error_text(errno)};
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put =
        util::retry([&] { return ::write(fd, text.data() + done, text.size() - done); });
    if (put <= 0) {
      const int reason = put < 0 ? errno : ENOSPC;
      ::close(fd);
      write_failed(file(), temporary, reason);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) write_failed(file(), temporary, errno);
  put_in_place(temporary, file());
}

void PosixSessionStore::lock() {
  if (depth_ == 0) {
    if (lock_fd_ < 0) {
      const std::string path = folder_ + "/lock";
      const int fd = util::retry([&] {
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
      });
      if (fd < 0) {
        if (errno == ELOOP) throw SessionError{path + ": " + kSymbolicLink};
        throw SessionError{path + ": cannot open the session lock: " + error_text(errno)};
      }
      util::Descriptor opened(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        throw SessionError{path + ": cannot open the session lock: " + error_text(errno)};
      }
      check_file(path, st, user_);
      lock_fd_ = opened.release();
    }
    if (util::retry([&] { return ::flock(lock_fd_, LOCK_EX); }) != 0) {
      throw SessionError{folder_ + "/lock: cannot lock the session: " + error_text(errno)};
    }
  }
  ++depth_;
}

void PosixSessionStore::unlock() {
  if (depth_ == 0) return;
  if (--depth_ == 0) ::flock(lock_fd_, LOCK_UN);
}

Session initial_private_session(const std::string& host_cwd) {
  Session session;
  session.drives['C'] = "/";
  session.current_drive = 'C';
  std::string directory;
  for (const std::string& part : path_pieces(host_cwd, '/')) directory.append("\\").append(part);
  session.directories['C'] = directory.empty() ? "\\" : directory;
  return session;
}

std::string session_parent() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

PrivateSession::PrivateSession() {
  std::string folder = session_parent() + "/pktbx-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {  // mode 0700
    throw SessionError{folder + ": cannot make a private session: " + error_text(errno)};
  }
  folder_ = std::move(folder);
  try {
    store_ = std::make_unique<PosixSessionStore>(folder_);
    store_->write(format_session(initial_private_session(host_cwd())));
  } catch (...) {
    store_.reset();
    remove_folder(folder_);
    throw;
  }
}

PrivateSession::~PrivateSession() {
  store_.reset();
  remove_folder(folder_);
}

ChosenSession::ChosenSession(const std::string& folder, bool create) {
  if (folder.empty()) {
    private_.emplace();
  } else {
    named_.emplace(folder, create);
  }
}

SessionStore& ChosenSession::store() {
  if (named_) return *named_;
  return private_->store();
}

}  // namespace dos

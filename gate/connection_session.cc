#include "gate/connection_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace gate {

namespace {

constexpr std::string_view kPrefix = "pktbx-gate-";
constexpr std::size_t kNameLength = kPrefix.size() + 6;  // mkdtemp's six
constexpr const char* kAlive = "alive";
// The held file is made under this name and takes its own once held, so
// that nobody ever finds an "alive" that its connection does not hold yet.
constexpr const char* kAliveMade = "alive.new";

// The names in a folder, "." and ".." left out.
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes the files of a session folder (a session holds nothing else).
void empty_folder(int folder) {
  for (const std::string& name : names_in(folder)) ::unlinkat(folder, name.c_str(), 0);
}

// This process's own folder, as it goes: "alive" is let go of before it is
// removed, last. A file removed while it is open is kept on the disk's list
// of orphans until its last close, which here cost 0.15 ms; a sweep that
// finds it let go of in the moment between only removes what this process
// was removing anyway.
void remove_own(const std::string& folder, util::Descriptor& alive) {
  const util::Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    for (const std::string& name : names_in(dir.get())) {
      if (name != kAlive) ::unlinkat(dir.get(), name.c_str(), 0);
    }
  }
  alive.close();
  if (dir.get() >= 0) ::unlinkat(dir.get(), kAlive, 0);
  ::rmdir(folder.c_str());
}

bool this_users_alone(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Makes the held file in the new folder; throws when it cannot.
util::Descriptor hold(const std::string& folder) {
  const util::Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    throw dos::SessionError{folder + ": cannot use the session folder: " + std::strerror(errno)};
  }
  util::Descriptor alive(
      ::openat(dir.get(), kAliveMade, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (alive.get() < 0 || ::flock(alive.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(dir.get(), kAliveMade, dir.get(), kAlive) != 0) {
    throw dos::SessionError{folder + "/" + kAlive + ": cannot make it: " + std::strerror(errno)};
  }
  return alive;
}

// Removes the folder `name` of `parent` when it is a session folder of this
// user whose connection is gone: its "alive" held by nobody.
void remove_when_dead(int parent, const std::string& name) {
  const util::Descriptor folder(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || !this_users_alone(st)) return;
  // Without "alive" the folder is still being made, or is none of ours.
  const util::Descriptor alive(
      ::openat(folder.get(), kAlive, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (alive.get() < 0 || ::fstat(alive.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return;
  }
  if (::flock(alive.get(), LOCK_EX | LOCK_NB) != 0) return;  // its connection lives
  // Held now, by this process alone, until the folder is gone.
  empty_folder(folder.get());
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

ConnectionSession::ConnectionSession() {
  std::string folder = dos::session_parent() + "/" + std::string(kPrefix) + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {  // mode 0700
    throw dos::SessionError{folder + ": cannot make a private session: " + std::strerror(errno)};
  }
  folder_ = std::move(folder);
  try {
    alive_ = hold(folder_);
    store_ = std::make_unique<dos::PosixSessionStore>(folder_);
  } catch (...) {
    remove_own(folder_, alive_);
    throw;
  }
}

ConnectionSession::~ConnectionSession() {
  store_.reset();
  remove_own(folder_, alive_);
}

void remove_dead_sessions() {
  const util::Descriptor parent(
      ::open(dos::session_parent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return;
  for (const std::string& name : names_in(parent.get())) {
    if (name.size() == kNameLength && name.starts_with(kPrefix)) {
      remove_when_dead(parent.get(), name);
    }
  }
}

}  // namespace gate

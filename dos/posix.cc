/*
 * Implements the host services on POSIX calls: files and folders, the session folder, clock,
 * keyboard, console, launching programs and repeating the screen on a terminal. posix_main builds
 * them, picks a named or a private session, runs the program and turns what it throws into a
 * message and exit status 1. Failed disk calls become dos::Error with a DOS code, while trouble
 * with the session folder becomes SessionError with a text. The terminal mirror remembers where it
 * left the terminal's cursor, so its output depends on the calls before it.
 */
#include "dos/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "dos/error.h"
#include "dos/session.h"

extern char** environ;

namespace dos {

namespace {

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retry(Call call) {
  // Takes the type the call returns, int or ssize_t, so byte counts are not narrowed. Only calls
  // that report failure as -1 with errno fit here.
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Takes the error as a value, for callers that have one in hand; the overload without arguments
// must run before another call changes errno.
[[noreturn]] void fail(int host_errno) { throw Error{code_from_errno(host_errno)}; }
[[noreturn]] void fail() { fail(errno); }

// A folder that is missing is a path DOS cannot find, not a file.
[[noreturn]] void fail_folder() {
  if (errno == ENOENT) throw Error{kPathNotFound};
  fail();
}

// Trailing slashes do not count: "/a/b/" gives "b". A path of slashes alone gives "/", and an
// empty one stays empty.
std::string last_component(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  const std::size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
}

// DOS keeps file times in local time; the host keeps them in UTC.
std::int64_t local_seconds(std::time_t utc) {
  // tm_gmtoff is the offset in force at that moment, summer time included: an hour east of UTC
  // adds 3600. If the time cannot be converted, the UTC value is used as it is.
  struct tm local {};
  if (localtime_r(&utc, &local) == nullptr) return utc;
  return static_cast<std::int64_t>(utc) + local.tm_gmtoff;
}

HostEntry entry_of(std::string name, const struct stat& st) {
  HostEntry entry;
  entry.name = std::move(name);
  entry.directory = S_ISDIR(st.st_mode);
  // The size the host gives for a folder is that of its own records, so it is shown as 0.
  entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
  entry.mtime = local_seconds(st.st_mtime);
  return entry;
}

// Owns an open directory stream for one pass over its names. Copying is barred because two owners
// would close the same stream twice.
class Folder {
 public:
  explicit Folder(const std::string& path) : dir_(::opendir(path.c_str())) {
    // When this throws, the destructor does not run, so closedir() never gets a null stream.
    if (dir_ == nullptr) fail_folder();
  }
  ~Folder() { ::closedir(dir_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The next name other than "." and ".."; nothing at the end.
  std::optional<std::string> next() {
    for (;;) {
      // readdir() returns null both at the end and on an error; only errno tells them apart, so it
      // has to be cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno != 0) fail();
        return std::nullopt;
      }
      const std::string_view name = entry->d_name;
      // Copied because the entry belongs to the stream and may be overwritten by the next
      // readdir().
      if (name != "." && name != "..") return std::string(name);
    }
  }
  int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

// Owns the descriptor it is given and closes it when destroyed. The file position is the one the
// host keeps for that descriptor.
class PosixFile final : public HostFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t read(char* buffer, std::size_t n) override {
    std::size_t done = 0;
    // One call may return less than asked without being at the end, so it goes on until n bytes
    // are in or read() gives 0. A short count therefore means the end of the file.
    while (done < n) {
      const ssize_t got = retry([&] { return ::read(fd_, buffer + done, n - done); });
      if (got < 0) fail();
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::size_t write(const char* data, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t put = retry([&] { return ::write(fd_, data + done, n - done); });
      if (put < 0) {
        // The disk took what it could; the caller sees a short write.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
        fail();
      }
      if (put == 0) break;
      done += static_cast<std::size_t>(put);
    }
    return done;
  }

  void seek(std::uint64_t position) override {
    // A larger position would turn negative in off_t, so it is refused before the cast.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      throw Error{kSeekError};
    }
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) fail();
  }

  std::uint64_t length() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail();
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  int fd_;
};

std::string error_text(int host_errno) { return std::strerror(host_errno); }

// The reason comes in as a value because unlink() may change errno before the message is put
// together.
[[noreturn]] void write_failed(const std::string& file, const std::string& temporary, int reason) {
  ::unlink(temporary.c_str());
  throw SessionError{file + ": cannot write the session file: " + error_text(reason)};
}

std::string host_cwd() {
  std::string buffer(256, '\0');
  for (;;) {
    // getcwd() reports ERANGE when the path and its closing zero do not fit; the buffer then
    // doubles, from 256 to 512 and so on. Other errors end the search.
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
  // The names are gathered first and removed afterwards, so the folder does not change while it is
  // being read. unlinkat() without flags leaves subfolders alone, and rmdir() then fails. No
  // failure is reported, as a destructor and a catch block call this.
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

// Takes the error number posix_spawn() returned, not errno. A missing folder or a link loop on the
// way counts as a missing program.
int spawn_code(int host_errno) {
  switch (host_errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kFileNotFound;
    case EAGAIN:
    case ENOMEM:
      return kInsufficientMemory;
    default:  // EACCES, ENOEXEC, EISDIR, EPERM, and whatever else stops exec
      return kAccessDenied;
  }
}

std::string cursor_position(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The CGA colour numbers in ANSI order.
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Bits 0 to 2 are the foreground, bit 3 makes it bright, bits 4 to 6 are the background and bit 7
// blinks. 0x1F gives "0;1;37;44": bright, colour 7 on colour 1. The leading 0 clears what the
// attribute before it set.
std::string select_attribute(std::uint8_t attr) {
  std::string sgr = "\x1b[0;";
  if (attr & 0x80) sgr += "5;";
  if (attr & 0x08) sgr += "1;";
  sgr += '3';
  sgr += kAnsiColour[attr & 7];
  sgr += ";4";
  sgr += kAnsiColour[(attr >> 4) & 7];
  sgr += 'm';
  return sgr;
}

// Code page 437 from 128 on, as Unicode code points.
constexpr char16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_glyph(std::string& out, std::uint8_t ch) {
  if (ch < 32 || ch == 127) {
    out += '.';
  } else if (ch < 128) {
    out += static_cast<char>(ch);
  } else {
    const char16_t point = kCodePage437High[ch - 128];
    // UTF-8 takes two bytes below 0x800 and three above: 0x00E9 becomes C3 A9, and 0x2591 becomes
    // E2 96 91. The last byte is the same for both and is added after the branch.
    if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
    } else {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::map<std::string, std::string> host_environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    // Only the first '=' divides, so a value may hold more of them. If a name occurs twice,
    // emplace() keeps the first.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

}  // namespace

// The disk.

std::optional<HostEntry> PosixFs::stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Both mean that there is nothing at the path, which is an answer and not a failure. Errors
    // such as a denied folder still throw.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail();
  }
  return entry_of(last_component(path), st);
}

std::vector<HostEntry> PosixFs::list(const std::string& folder) {
  Folder dir(folder);
  std::vector<HostEntry> entries;
  while (std::optional<std::string> name = dir.next()) {
    struct stat st {};
    // Looks the name up relative to the open folder, so the folder's path is not walked again for
    // each entry. The flag 0 follows links: an entry has the link's name with the size and time of
    // what it leads to.
    if (::fstatat(dir.fd(), name->c_str(), &st, 0) != 0) {
      // Gone since readdir saw it, or a link that leads nowhere.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
      fail();
    }
    entries.push_back(entry_of(std::move(*name), st));
  }
  return entries;
}

std::vector<std::string> PosixFs::names(const std::string& folder) {
  Folder dir(folder);
  std::vector<std::string> names;
  while (std::optional<std::string> name = dir.next()) names.push_back(std::move(*name));
  return names;
}

std::unique_ptr<HostFile> PosixFs::open(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read:
      flags |= O_RDONLY;
      break;
    case OpenMode::write:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::read_write:
      // No O_TRUNC here, unlike write: what an existing file holds must survive.
      flags |= O_RDWR | O_CREAT;
      break;
  }
  // 0666 is the most a new file can get; the process's umask takes bits away from it.
  const int fd = retry([&] { return ::open(path.c_str(), flags, 0666); });
  if (fd < 0) {
    // A file being made cannot be missing itself: a folder on its way is.
    if (mode != OpenMode::read) fail_folder();
    fail();
  }
  // The descriptor gets its owner before the checks below, so a throw from them closes it.
  auto file = std::make_unique<PosixFile>(fd);
  if (mode == OpenMode::read) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail();
    // The host opens a folder for reading without complaint, and only a later read() would fail.
    // Opening one for writing is already refused by open().
    if (S_ISDIR(st.st_mode)) throw Error{kAccessDenied};
  }
  return file;
}

void PosixFs::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) fail();
}

std::uint64_t PosixFs::free_bytes(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) fail_folder();
  // Counts the blocks open to ordinary users, without those kept back for the superuser. The
  // product is worked out in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// The session folder.

PosixSessionStore::PosixSessionStore(std::string folder, bool create) : folder_(std::move(folder)) {
  // Without create the folder is not looked at here; if it is missing, that shows at the first
  // write or lock.
  if (!create || ::mkdir(folder_.c_str(), 0700) == 0) return;
  // Kept because the stat() below may change errno. A folder that exists already is accepted, but
  // a file of that name is not.
  const int reason = errno;
  struct stat st {};
  if (reason == EEXIST && ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw SessionError{folder_ + ": cannot make the session folder: " +
                     (reason == EEXIST ? std::string("a file is in the way") : error_text(reason))};
}

PosixSessionStore::~PosixSessionStore() {
  // Closing also gives up a lock still held, since it belongs to the open file.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string PosixSessionStore::file() const { return folder_ + "/state"; }

std::optional<std::string> PosixSessionStore::read() {
  const std::string path = file();
  const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    // No file means no state saved yet, which the caller gets as nothing; a file that is there but
    // empty gives an empty text.
    if (errno == ENOENT) return std::nullopt;
    throw SessionError{path + ": cannot read the session file: " + error_text(errno)};
  }
  // Only there to close the descriptor on every way out. The loop reads the descriptor itself so
  // that a failure becomes SessionError and not a DOS code.
  const PosixFile in(fd);
  std::string text;
  char buffer[16384];  // an 80x50 screen's session file in one or two reads
  for (;;) {
    const ssize_t got = retry([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got < 0) throw SessionError{path + ": cannot read the session file: " + error_text(errno)};
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

void PosixSessionStore::write(const std::string& text) {
  // A reader sees the old state or the new one, never a part: the new text
  // goes to a file of its own that then takes the place of "state".
  std::string temporary = folder_ + "/state.XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    throw SessionError{file() + ": cannot write the session file: " + error_text(errno)};
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = retry([&] { return ::write(fd, text.data() + done, text.size() - done); });
    if (put <= 0) {
      // errno is saved before close() can change it. A write that takes no bytes leaves no errno,
      // so it is reported as a full disk.
      const int reason = put < 0 ? errno : ENOSPC;
      ::close(fd);
      write_failed(file(), temporary, reason);
    }
    done += static_cast<std::size_t>(put);
  }
  // Some file systems report a failed write only on closing, so the old state must not be replaced
  // before this succeeds.
  if (::close(fd) != 0) write_failed(file(), temporary, errno);
  if (::rename(temporary.c_str(), file().c_str()) != 0) write_failed(file(), temporary, errno);
}

// Calls nest: just the outermost one takes the lock, waiting for as long as another holder has it.
// If that fails, depth_ is still 0, so no unlock() is owed. The lock file stays open between uses.
void PosixSessionStore::lock() {
  if (depth_ == 0) {
    if (lock_fd_ < 0) {
      const std::string path = folder_ + "/lock";
      lock_fd_ = retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); });
      if (lock_fd_ < 0) {
        throw SessionError{path + ": cannot open the session lock: " + error_text(errno)};
      }
    }
    if (retry([&] { return ::flock(lock_fd_, LOCK_EX); }) != 0) {
      throw SessionError{folder_ + "/lock: cannot lock the session: " + error_text(errno)};
    }
  }
  ++depth_;
}

void PosixSessionStore::unlock() {
  // An unlock() without a lock() does nothing, so the count cannot go below zero.
  if (depth_ == 0) return;
  if (--depth_ == 0) ::flock(lock_fd_, LOCK_UN);
}

// C: is the whole host, so its current directory is the host's with the slashes turned:
// "/home/box" becomes "\home\box". Repeated slashes add nothing, and "/" gives "\".
Session initial_private_session(const std::string& host_cwd) {
  Session session;
  session.drives['C'] = "/";
  session.current_drive = 'C';
  std::string directory;
  std::size_t start = 0;
  while (start < host_cwd.size()) {
    std::size_t slash = host_cwd.find('/', start);
    if (slash == std::string::npos) slash = host_cwd.size();
    if (slash > start) directory += '\\' + host_cwd.substr(start, slash - start);
    start = slash + 1;
  }
  session.directories['C'] = directory.empty() ? "\\" : directory;
  return session;
}

// Makes a new folder and writes a first state into it, so that programs started in this session
// find one to read.
PrivateSession::PrivateSession() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = base + "/pktbx-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {  // mode 0700
    throw SessionError{folder + ": cannot make a private session: " + error_text(errno)};
  }
  folder_ = std::move(folder);
  // A constructor that throws gets no destructor call, so what was made so far is removed by hand.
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
  // The store goes first, so its lock file is closed before the folder is emptied.
  store_.reset();
  remove_folder(folder_);
}

// Clock, keyboard, console.

std::uint32_t ticks_at(std::uint64_t monotonic_nanoseconds) {
  // 1193180 / 65536 ticks a second is 59659 / 3276800000000 ticks a
  // nanosecond; split so that no product leaves 64 bits.
  constexpr std::uint64_t kTicks = 59'659;
  constexpr std::uint64_t kNanoseconds = 3'276'800'000'000;
  const std::uint64_t whole = monotonic_nanoseconds / kNanoseconds;
  const std::uint64_t rest = monotonic_nanoseconds % kNanoseconds;
  // One second is 1000000000 * 59659 / 3276800000000, or 18 whole ticks. rest stays below
  // kNanoseconds, so its product is under 2 * 10^17. The cast lets the count wrap at 32 bits.
  return static_cast<std::uint32_t>(whole * kTicks + rest * kTicks / kNanoseconds);
}

std::uint32_t PosixClock::ticks() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The monotonic clock does not jump when the host's time of day is set. Its start is arbitrary,
  // so only differences between ticks mean something.
  return ticks_at(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                  static_cast<std::uint64_t>(now.tv_nsec));
}

void PosixClock::idle() {
  // Two milliseconds, against about 55 for a tick, so a waiting program sees the next tick soon
  // after it comes without keeping the processor busy.
  const timespec pause{0, 2'000'000};
  ::nanosleep(&pause, nullptr);
}

bool PosixKeyboard::key_pressed() {
  // Redirected input is no keyboard: a file, even at its end, would always count as ready.
  if (::isatty(0) == 0) return false;
  pollfd input{0, POLLIN, 0};
  // The timeout of 0 makes poll() answer at once instead of waiting for a key.
  const int ready = retry([&] { return ::poll(&input, 1, 0); });
  return ready > 0 && (input.revents & POLLIN) != 0;
}

bool PosixConsole::is_terminal() { return ::isatty(fd_) != 0; }

void PosixConsole::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = retry([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (put <= 0) return;  // nowhere to report it: the output is the console
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Programs.

void PosixLauncher::run(const std::string& host_program, const std::string& tail,
                        const std::string& session) {
  const std::string session_variable = "PKTBX_SESSION=" + session;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited entry has to go, or the child would have the variable twice and might read the
    // old value.
    if (std::string_view(*entry).starts_with("PKTBX_SESSION=")) continue;
    environment.push_back(*entry);
  }
  // The array holds pointers, not copies, so session_variable has to live until the program is
  // started.
  environment.push_back(const_cast<char*>(session_variable.c_str()));
  environment.push_back(nullptr);
  // The tail is one argument, so its blanks reach the child as they are.
  char* const arguments[] = {const_cast<char*>(host_program.c_str()),
                             const_cast<char*>(tail.c_str()), nullptr};
  pid_t child = 0;
  const int refused =
      ::posix_spawn(&child, host_program.c_str(), nullptr, nullptr, arguments, environment.data());
  // posix_spawn() returns the error itself and need not set errno.
  if (refused != 0) throw Error{spawn_code(refused)};
  int status = 0;
  // Repeated after a signal, since otherwise the caller would go on while the child still runs.
  // The wait also clears the finished child from the process table.
  retry([&] { return ::waitpid(child, &status, 0); });
}

// The terminal mirror.

void TerminalMirror::move_to(std::string& out, int row, int col) {
  // row_ and col_ say where the terminal's cursor is believed to be. When they match, nothing is
  // sent, so anything that writes past them would put later output in the wrong place.
  if (row == row_ && col == col_) return;
  out += cursor_position(row, col);
  row_ = row;
  col_ = col;
}

// Writes cells [col, col + count) of one row.
void TerminalMirror::paint(std::string& out, const Screen& screen, int row, int col, int count) {
  // Cut at the right edge: with 80 columns, col 78 and count 5 give an end of 81, so cells 78 to
  // 80 are written.
  const int end = std::min(col + count, screen.columns() + 1);
  move_to(out, row, col);
  // No attribute is -1, so the first cell always sends its colours; after that only a change does.
  int attr = -1;
  for (int c = col; c < end; ++c) {
    const Cell& cell = screen.cell(row, c);
    if (cell.attr != attr) {
      attr = cell.attr;
      out += select_attribute(cell.attr);
    }
    append_glyph(out, cell.ch);
  }
  out += "\x1b[0m";
  // At the right edge the terminal's cursor waits to wrap: better not trust it.
  col_ = end > screen.columns() ? 0 : end;
}

void TerminalMirror::cleared(const Screen& screen) {
  std::string out = "\x1b[0m\x1b[2J\x1b[H";
  // The escape sequence above ends by sending the cursor home, and the record has to follow it
  // before move_to() compares.
  row_ = 1;
  col_ = 1;
  move_to(out, screen.cursor_row(), screen.cursor_col());
  out_.write(out);
}

void TerminalMirror::cells_changed(const Screen& screen, int row, int col, int count) {
  if (row < 1 || row > screen.rows() || count <= 0) return;
  std::string out;
  paint(out, screen, row, std::max(col, 1), count);
  // Painting leaves the terminal's cursor behind the last cell, so it is put back where the
  // program has it. All goes out in one write.
  move_to(out, screen.cursor_row(), screen.cursor_col());
  out_.write(out);
}

void TerminalMirror::scrolled(const Screen& screen) {
  std::string out;
  // Every row is painted anew from the screen; the terminal is not asked to scroll itself.
  for (int row = 1; row <= screen.rows(); ++row) paint(out, screen, row, 1, screen.columns());
  move_to(out, screen.cursor_row(), screen.cursor_col());
  out_.write(out);
}

void TerminalMirror::cursor_moved(const Screen& screen) {
  std::string out;
  move_to(out, screen.cursor_row(), screen.cursor_col());
  if (!out.empty()) out_.write(out);
}

// A program's main.

int posix_main(int argc, char** argv, void (*program)(Dos&)) {
  std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "pktbx";
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  const auto report = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    return 1;
  };
  // A console that went away, or a file past the host's size limit, must
  // come back as a failed write the program handles, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // Both owners are declared before everything that uses the store, so they are destroyed last.
    // A private session's folder is thus removed only after dos is gone, also when the program
    // throws.
    std::unique_ptr<PrivateSession> private_session;
    std::unique_ptr<PosixSessionStore> named_session;
    SessionStore* store = nullptr;
    const char* session = std::getenv("PKTBX_SESSION");
    // An empty variable counts as unset. A named session must exist already and outlives this
    // program; a private one ends with it.
    if (session != nullptr && *session != '\0') {
      named_session = std::make_unique<PosixSessionStore>(session, false);
      store = named_session.get();
    } else {
      private_session = std::make_unique<PrivateSession>();
      store = &private_session->store();
    }
    PosixFs fs;
    PosixClock clock;
    PosixKeyboard keyboard;
    PosixConsole console;
    PosixLauncher launcher;
    std::optional<TerminalMirror> mirror;
    // Without a terminal there is no mirror, and redirected output stays free of the escape
    // sequences it would add.
    if (console.is_terminal()) mirror.emplace(console);
    Platform platform{fs,
                      *store,
                      clock,
                      keyboard,
                      console,
                      launcher,
                      host_environment(),
                      std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
                      mirror ? &*mirror : nullptr};
    Dos dos(platform);
    program(dos);
    // Reached only when the program returns; after an exception it is skipped and a handler below
    // reports.
    dos.finish();
    return 0;
  } catch (const SessionError& e) {
    return report(e.message);
  } catch (const Failure& e) {
    return report(e.code == kRefusedName ? "bad file name" : "DOS error " + std::to_string(e.code));
  } catch (const std::exception& e) {
    return report(e.what());
  } catch (...) {
    return report("unexpected failure");
  }
}

}  // namespace dos

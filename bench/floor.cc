// The floors' own program: the least a program's work can cost, with no
// shell and no rules of the programs. Linked static, with nothing but the C
// library, so that each of its starts is the cheapest start a program can
// have here. It runs its steps in order, stopping at the first that fails:
//
//   bench_floor STEP [; STEP]...
//
//   true                 nothing
//   start WORD...        this program again with the words, waited for
//   run PROGRAM WORD...  another program, waited for (must exit 0)
//   list DIR OUT         one fstatat an entry of DIR, a line of its name,
//                        size and time each, written into OUT
//   read FILE            FILE read to its end
//   remove FILE          FILE removed
//   copy OUT FILE...     the files into OUT (truncated), by copy_file_range
//   replace OUT FILE     OUT replaced by a copy of FILE at once: the copy
//                        written into OUT.new, exchanged with OUT, the old
//                        one removed
//   send FILE            FILE onto standard output, by copy_file_range
//   sync FILE            FILE (or folder) made durable, by fsync
//
// It keeps to a few system calls a step: vfork and execve for a start (no
// signal resets: it installs no handler), one open and copy_file_range until
// the end for a copy.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

constexpr std::size_t kBuffer = 256 * 1024;
char buffer[kBuffer];

bool fail(const char* what) {
  std::fprintf(stderr, "bench_floor: %s: %s\n", what, std::strerror(errno));
  return false;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The whole of in onto out; copy_file_range where the kernel can, else
// read and write.
bool copy_into(int out, const char* file) {
  const int in = ::open(file, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(file);
  bool ok = true;
  bool plain = false;
  for (;;) {
    if (!plain) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        plain = true;
        continue;
      }
      ok = fail(file);
      break;
    }
    const ssize_t n = ::read(in, buffer, kBuffer);
    if (n == 0) break;
    if (n < 0 || !write_all(out, buffer, static_cast<std::size_t>(n))) {
      ok = fail(file);
      break;
    }
  }
  ::close(in);
  return ok;
}

bool wait_for(pid_t child, const char* what) {
  if (child < 0) return fail(what);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail(what);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_floor: %s ended with status %d\n", what, status);
    return false;
  }
  return true;
}

bool start(const char* program, char** words) {
  const pid_t child = ::vfork();
  if (child == 0) {
    ::execve(program, words, environ);
    ::_exit(127);
  }
  return wait_for(child, program);
}

char* append_number(char* at, unsigned long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

bool list(const char* folder, const char* output) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return fail(folder);
  const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return fail(output);
  char* at = buffer;
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = fail(entry->d_name);
      break;
    }
    const std::size_t name = std::strlen(entry->d_name);
    if (at + name + 64 > buffer + kBuffer) {
      if (!write_all(out, buffer, static_cast<std::size_t>(at - buffer))) {
        ok = fail(output);
        break;
      }
      at = buffer;
    }
    std::memcpy(at, entry->d_name, name);
    at += name;
    *at++ = ' ';
    at = append_number(at, static_cast<unsigned long long>(st.st_size));
    *at++ = ' ';
    at = append_number(at, static_cast<unsigned long long>(st.st_mtime));
    *at++ = '\n';
  }
  ::closedir(dir);
  if (ok && !write_all(out, buffer, static_cast<std::size_t>(at - buffer))) ok = fail(output);
  return ::close(out) == 0 && ok;
}

bool read_through(const char* file) {
  const int in = ::open(file, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(file);
  ssize_t n = 0;
  while ((n = ::read(in, buffer, kBuffer)) > 0) {
  }
  ::close(in);
  return n == 0 || fail(file);
}

// One step: words up to the next ";" (which it makes the end of the words).
bool step(char** words, const char* self) {
  const char* name = words[0];
  int count = 0;
  while (words[count] != nullptr) ++count;
  if (std::strcmp(name, "true") == 0) return true;
  if (std::strcmp(name, "start") == 0 && count >= 2) {
    words[0] = const_cast<char*>(self);
    return start(self, words);
  }
  if (std::strcmp(name, "run") == 0 && count >= 2) return start(words[1], words + 1);
  if (std::strcmp(name, "list") == 0 && count == 3) return list(words[1], words[2]);
  if (std::strcmp(name, "read") == 0 && count == 2) return read_through(words[1]);
  if (std::strcmp(name, "remove") == 0 && count == 2) {
    return ::unlink(words[1]) == 0 || fail(words[1]);
  }
  if (std::strcmp(name, "copy") == 0 && count >= 2) {
    const int out = ::open(words[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail(words[1]);
    bool ok = true;
    for (int i = 2; i < count && ok; ++i) ok = copy_into(out, words[i]);
    return ::close(out) == 0 && ok;
  }
  if (std::strcmp(name, "replace") == 0 && count == 3) {
    char fresh[4096];
    if (std::snprintf(fresh, sizeof fresh, "%s.new", words[1]) >= static_cast<int>(sizeof fresh)) {
      return fail(words[1]);
    }
    const int out = ::open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return fail(fresh);
    const bool ok = copy_into(out, words[2]);
    // Exchanged, not renamed over: on ext4 a rename over a file starts the
    // writing of the new one at once (auto_da_alloc), which an exchange and
    // the removal of the old file do not.
    return ::close(out) == 0 && ok &&
           (::renameat2(AT_FDCWD, fresh, AT_FDCWD, words[1], RENAME_EXCHANGE) == 0 ||
            fail(words[1])) &&
           (::unlink(fresh) == 0 || fail(fresh));
  }
  if (std::strcmp(name, "sync") == 0 && count == 2) {
    const int fd = ::open(words[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(words[1]);
    const bool ok = ::fsync(fd) == 0 || fail(words[1]);
    return ::close(fd) == 0 && ok;
  }
  if (std::strcmp(name, "send") == 0 && count == 2) return copy_into(STDOUT_FILENO, words[1]);
  std::fprintf(stderr, "bench_floor: not a step: %s\n", name);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_floor STEP [; STEP]... (see bench/floor.cc)\n", stderr);
    return 2;
  }
  // The bench names this program by its whole path.
  const char* self = argv[0];
  int from = 1;
  while (from < argc) {
    int end = from;
    while (end < argc && std::strcmp(argv[end], ";") != 0) ++end;
    char* const kept = argv[end];
    argv[end] = nullptr;
    if (end > from && !step(argv + from, self)) return 1;
    argv[end] = kept;
    from = end + 1;
  }
  return 0;
}

/*
 * Finds out whether descriptor 2 leads to the sysop, and sends a bad setting through syslog as
 * well when it does not. The caller takes the look once, early, and hands the result to
 * report_setting. Since syslog() itself returns no error, a separate probe of its socket tells
 * whether that way is open.
 */
#include "gate/standard_error.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/descriptor.h"

namespace gate {

namespace {

// Where glibc's syslog() sends its lines.
constexpr const char* kSyslogSocket = "/dev/log";

// Device and inode together identify a file. A descriptor that fstat refuses, such as a closed
// one, counts as different.
bool same_file(const struct stat& one, int fd) {
  struct stat other {};
  return ::fstat(fd, &other) == 0 && other.st_dev == one.st_dev && other.st_ino == one.st_ino;
}

}  // namespace

StandardError look_at_standard_error() {
  StandardError found;
  struct stat about {};
  if (::fcntl(STDERR_FILENO, F_GETFD) < 0 || ::fstat(STDERR_FILENO, &about) != 0) {
    found.closed = true;
    return found;
  }
  // Not any socket: under systemd standard error is journald's.
  found.connection = same_file(about, STDIN_FILENO) || same_file(about, STDOUT_FILENO);
  return found;
}

void report_setting(const StandardError& standard_error, const std::string& message) {
  std::fprintf(stderr, "mbxgate: %s\n", message.c_str());
  std::fflush(stderr);
  if (standard_error.sysop_reads()) return;
  openlog("mbxgate", LOG_PID, LOG_DAEMON);
  // The message is an argument, so a percent sign in it is not read as a format.
  syslog(LOG_ERR, "%s", message.c_str());
  closelog();
}

std::optional<std::string> syslog_unreachable() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kSyslogSocket, sizeof address.sun_path - 1);
  int error = 0;
  // A connect with the wrong socket type fails, so both are tried; the error reported is that of
  // the last attempt.
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const util::Descriptor sock(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
      error = errno;
      continue;
    }
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return std::nullopt;
    }
    error = errno;
  }
  return std::string(kSyslogSocket) + ": " + std::strerror(error);
}

}  // namespace gate

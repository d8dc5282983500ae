#include "gate/log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace gate {

Log::Log(const std::string& target) : kind_(target == "syslog" ? Kind::syslog : Kind::descriptor) {
  if (kind_ == Kind::syslog) {
    openlog("mbxgate", LOG_PID, LOG_DAEMON);
  } else if (target == "stderr") {
    fd_ = STDERR_FILENO;
  } else {
    // Never through a link, which whoever may write the log's folder could
    // point at a file of the gate's user; never waiting on a FIFO either.
    fd_ = ::open(target.c_str(),
                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                 0640);
    if (fd_ < 0 && errno == ELOOP) throw LogError{"--log " + target + ": is a symbolic link"};
    if (fd_ < 0) throw LogError{"--log " + target + ": " + std::strerror(errno)};
    owned_ = true;
  }
}

Log::~Log() {
  if (kind_ == Kind::syslog) closelog();
  if (owned_) ::close(fd_);
}

void Log::line(const std::string& text) const {
  if (kind_ == Kind::syslog) {
    syslog(LOG_INFO, "%s", text.c_str());
    return;
  }
  // The time and the process as syslog would give them, so that the lines
  // of several connections in one file can be told apart.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string whole =
      std::string(stamp) + " mbxgate[" + std::to_string(getpid()) + "]: " + text + "\n";
  // One write, so that lines of processes appending at once stay whole.
  const ssize_t written = ::write(fd_, whole.data(), whole.size());
  static_cast<void>(written);
}

std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += (b >= 32 && b < 127) ? c : '?';
  }
  return out;
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : std::string(between)) + word;
  return out;
}

}  // namespace gate

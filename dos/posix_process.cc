#include "dos/posix_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "dos/error.h"
#include "dos/posix_retry.h"

extern char** environ;

namespace dos {

namespace {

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

}  // namespace

void PosixLauncher::run(const std::string& host_program, const std::string& tail,
                        const std::string& session) {
  const std::string session_variable = "PKTBX_SESSION=" + session;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("PKTBX_SESSION=")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(const_cast<char*>(session_variable.c_str()));
  environment.push_back(nullptr);
  // The tail is one argument, so its blanks reach the child as they are.
  char* const arguments[] = {const_cast<char*>(host_program.c_str()),
                             const_cast<char*>(tail.c_str()), nullptr};
  pid_t child = 0;
  const int refused =
      ::posix_spawn(&child, host_program.c_str(), nullptr, nullptr, arguments, environment.data());
  if (refused != 0) throw Error{spawn_code(refused)};
  int status = 0;
  retry([&] { return ::waitpid(child, &status, 0); });
}

}  // namespace dos

#include "dos/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The value of an entry ("NAME=") as getenv finds it: the first; empty when
// there is none.
std::string_view value_in(const char* const* list, std::string_view prefix) {
  for (const char* const* entry = list; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with(prefix)) return variable.substr(prefix.size());
  }
  return {};
}

// Starts the program as posix_spawn would, in a child that shares this
// process's memory until it execs, without posix_spawn's reset of every
// signal's action in the child (some 64 rt_sigaction calls, about 80 us a
// start here; a read starts the interpreter three times). Nothing needs
// that reset: the only action the DOS layer ever sets is the drive lock's
// deadline signal, put back to its default in the child below when it is
// set, and the ignored SIGPIPE and SIGXFSZ stay ignored in the program, as
// they would.
// Every signal is blocked from before the fork until the child has put its
// actions right. Returns 0 or the errno of the failed start.
int start_child(pid_t& child, const char* program, char* const* argv, char* const* envp,
                const std::vector<int>& kept) {
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  volatile int failed = 0;
  child = ::vfork();
  if (child == 0) {
    struct sigaction action {};
    ::sigaction(SIGRTMIN, nullptr, &action);
    if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      ::sigaction(SIGRTMIN, &plain, nullptr);
    }
    // The descriptors it is handed lose close-on-exec in the child alone.
    for (const int fd : kept) ::fcntl(fd, F_SETFD, 0);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::execve(program, argv, envp);
    failed = errno;
    ::_exit(127);
  }
  const int fault = child < 0 ? errno : failed;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (child > 0 && fault != 0) {
    int status = 0;
    retry([&] { return ::waitpid(child, &status, 0); });
  }
  return fault;
}

}  // namespace

int nesting_depth(const char* value) {
  if (value == nullptr) return 1;
  const std::string_view text = value;
  // from_chars alone would accept "-3" and would stop at the x of "2x" with a depth of 2, so text
  // with anything but digits is turned away first.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 1;
  int depth = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), depth);
  // On overflow from_chars leaves depth at 0, which the last line would turn into 1, the
  // shallowest. The largest int keeps a huge depth huge.
  if (fault == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  return std::max(depth, 1);
}

std::vector<int> passed_locks(const char* value) {
  std::vector<int> fds;
  if (value == nullptr) return fds;
  std::string_view rest = value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    int fd = -1;
    const auto [end, fault] = std::from_chars(entry.data(), entry.data() + entry.size(), fd);
    // The test for an empty entry comes first because entry[0] needs a character. from_chars takes
    // a minus sign and stops quietly at the x of "4x", so the sign and the end are checked apart.
    if (!entry.empty() && entry[0] != '-' && fault == std::errc() &&
        end == entry.data() + entry.size()) {
      fds.push_back(fd);
    }
    if (comma == std::string_view::npos) return fds;
    rest.remove_prefix(comma + 1);
  }
}

SpawnActions::SpawnActions(const std::vector<int>& kept) {
  ::posix_spawn_file_actions_init(&actions_);
  // Onto itself, the descriptor loses close-on-exec in the child alone.
  for (const int fd : kept) ::posix_spawn_file_actions_adddup2(&actions_, fd, fd);
}

SpawnActions::~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }

std::vector<std::string> child_environment(const char* const* parent, const std::string& session,
                                           const Nesting& child, std::string_view default_comspec) {
  constexpr std::string_view kSession = "PKTBX_SESSION=";
  constexpr std::string_view kDepth = "PKTBX_DEPTH=";
  constexpr std::string_view kLocks = "PKTBX_LOCKS=";
  constexpr std::string_view kComspec = "COMSPEC=";
  // A COMSPEC of the parent's that says something stays.
  const bool set_comspec = !default_comspec.empty() && value_in(parent, kComspec).empty();
  std::vector<std::string> variables;
  for (const char* const* entry = parent; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with(kSession) || variable.starts_with(kDepth) ||
        variable.starts_with(kLocks)) {
      continue;
    }
    // An empty COMSPEC left in place would stand before the new one, and a lookup that takes the
    // first entry would still find it empty.
    if (set_comspec && variable.starts_with(kComspec)) continue;
    variables.emplace_back(variable);
  }
  variables.push_back(std::string(kSession) + session);
  variables.push_back(std::string(kDepth) + std::to_string(child.depth));
  if (!child.locks.empty()) {
    std::string locks(kLocks);
    for (const int fd : child.locks) {
      // A comma goes in only once a number follows the prefix: 3 and 4 give "3,4".
      if (locks.size() > kLocks.size()) locks += ',';
      locks += std::to_string(fd);
    }
    variables.push_back(std::move(locks));
  }
  if (set_comspec) variables.push_back(std::string(kComspec) + std::string(default_comspec));
  return variables;
}

std::vector<char*> exec_list(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void PosixLauncher::run(const std::string& host_program, const std::string& tail,
                        const std::string& session) {
  const int depth =
      nesting_.depth < std::numeric_limits<int>::max() ? nesting_.depth + 1 : nesting_.depth;
  std::vector<std::string> variables =
      child_environment(environ, session, Nesting{.depth = depth, .locks = nesting_.locks});
  // The tail is one argument, so its blanks reach the child as they are.
  std::vector<std::string> words = {host_program, tail};
  const std::vector<char*> environment = exec_list(variables);
  const std::vector<char*> arguments = exec_list(words);
  pid_t child = 0;
  const int refused = start_child(child, host_program.c_str(), arguments.data(), environment.data(),
                                  nesting_.locks);
  if (refused != 0) throw Error{spawn_code(refused)};
  int status = 0;
  retry([&] { return ::waitpid(child, &status, 0); });
}

}  // namespace dos

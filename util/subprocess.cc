#include "util/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/descriptor.h"

namespace util {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> exec_list(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The kept descriptors at their numbers; with only_kept, every other one
// from 3 up closed.
void keep(posix_spawn_file_actions_t& actions, std::vector<int> kept, bool only_kept) {
  std::sort(kept.begin(), kept.end());
  int next = 3;
  for (const int fd : kept) {
    if (only_kept) {
      if (fd < next) continue;
      for (int other = next; other < fd; ++other)
        ::posix_spawn_file_actions_addclose(&actions, other);
      next = fd + 1;
    }
    // Onto itself, a descriptor loses close-on-exec in the child alone.
    ::posix_spawn_file_actions_adddup2(&actions, fd, fd);
  }
  if (only_kept) ::posix_spawn_file_actions_addclosefrom_np(&actions, next);
}

void set_stdio(posix_spawn_file_actions_t& actions, int target, const Stdio& io, int pipe_end) {
  switch (io.kind) {
    case Stdio::Kind::inherit:
      break;
    case Stdio::Kind::null:
      ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                         target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
      break;
    case Stdio::Kind::descriptor:
      ::posix_spawn_file_actions_adddup2(&actions, io.fd, target);
      break;
    case Stdio::Kind::pipe:
      ::posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
      break;
  }
}

int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Whether the child has ended, leaving it to be reaped.
bool has_ended(pid_t child) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // no such child any more: nothing to wait for
  }
  return info.si_pid == child;
}

int reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Reads what is there; false once the pipe has no writer left.
bool take(int fd, std::string& output, std::size_t most) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    const std::size_t room = most - std::min(output.size(), most);
    output.append(buffer, std::min(static_cast<std::size_t>(n), room));
    return true;
  }
  return n != 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

sigset_t all_signals() {
  sigset_t set;
  sigfillset(&set);
  return set;
}

sigset_t no_signals() {
  sigset_t set;
  sigemptyset(&set);
  return set;
}

Subprocess::Subprocess(const ChildSettings& settings) {
  const bool piped =
      settings.output.kind == Stdio::Kind::pipe || settings.error.kind == Stdio::Kind::pipe;
  int ends[2] = {-1, -1};
  if (piped && ::pipe2(ends, O_CLOEXEC) != 0) {
    start_error_ = errno;
    return;
  }
  Descriptor read_end(ends[0]);
  const Descriptor write_end(ends[1]);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  set_stdio(actions, STDIN_FILENO, settings.input, -1);
  set_stdio(actions, STDOUT_FILENO, settings.output, write_end.get());
  set_stdio(actions, STDERR_FILENO, settings.error, write_end.get());
  keep(actions, settings.kept, settings.only_kept);
  if (!settings.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, settings.cwd.c_str());

  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  short flags = 0;
  if (settings.group == ChildSettings::Group::own) {
    ::posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  } else if (settings.group == ChildSettings::Group::session) {
    flags |= POSIX_SPAWN_SETSID;
  }
  if (settings.default_signals) {
    ::posix_spawnattr_setsigdefault(&attributes, &*settings.default_signals);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (settings.mask) {
    ::posix_spawnattr_setsigmask(&attributes, &*settings.mask);
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  ::posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> words = settings.argv;
  std::vector<std::string> variables = settings.environment;
  const std::vector<char*> argv = exec_list(words);
  const std::vector<char*> envp = exec_list(variables);
  pid_t child = -1;
  const int refused = words.empty() ? EINVAL
                                    : ::posix_spawn(&child, words.front().c_str(), &actions,
                                                    &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (refused != 0) {
    start_error_ = refused;
    return;
  }
  pid_ = child;
  own_group_ = settings.group != ChildSettings::Group::caller;
  if (piped) output_ = read_end.release();
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    reap(pid_);
  }
  if (output_ >= 0) ::close(output_);
}

Ended Subprocess::wait(const WaitSettings& settings) {
  Ended ended;
  if (pid_ < 0) {
    ended.start_error = start_error_;
    return ended;
  }
  const pid_t target = own_group_ ? -pid_ : pid_;
  // Its descriptor tells when it ends; where the kernel has none, a short
  // poll asks.
  const Descriptor watch(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  Descriptor signals;
  if (!settings.passed_on.empty()) {
    sigset_t set = no_signals();
    for (const int signal : settings.passed_on) sigaddset(&set, signal);
    signals = Descriptor(::signalfd(-1, &set, SFD_CLOEXEC));
  }
  bool open = output_ >= 0;
  bool over = false;
  for (;;) {
    if (has_ended(pid_)) break;
    if (settings.deadline && Clock::now() >= *settings.deadline) {
      over = true;
      break;
    }
    int timeout = poll_timeout(settings.deadline);
    if (watch.get() < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
    pollfd fds[3] = {
        {open ? output_ : -1, POLLIN, 0}, {watch.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    if (::poll(fds, 3, timeout) <= 0) continue;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      open = take(output_, ended.output, settings.most_output);
    }
    if ((fds[2].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signals.get(), &info, sizeof info) == sizeof info) {
        ::kill(target, static_cast<int>(info.ssi_signo));
      }
    }
  }
  // The child itself is not reaped yet, so its group's number is still its own.
  if (over || settings.end_group) ::kill(target, SIGKILL);
  ended.status = reap(pid_);
  reaped_ = true;
  if (settings.end_group && own_group_) {
    while (::waitpid(-pid_, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  // With the group gone, the pipe has no writer left; otherwise what the
  // child wrote before it ended is what is there now.
  const bool group_gone = over || settings.end_group;
  while (open) {
    pollfd ready{output_, POLLIN, 0};
    if (!group_gone && ::poll(&ready, 1, 0) <= 0) break;
    open = take(output_, ended.output, settings.most_output);
  }
  ended.kind = over ? Ended::Kind::timed_out : Ended::Kind::exited;
  return ended;
}

pid_t Subprocess::release() {
  reaped_ = true;
  return pid_;
}

Ended run(const ChildSettings& settings, const WaitSettings& wait) {
  Subprocess child(settings);
  return child.wait(wait);
}

}  // namespace util

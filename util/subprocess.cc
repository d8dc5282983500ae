#include "util/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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

// What the child does between its start and exec. It shares the caller's
// memory until then (vfork), so it makes system calls and nothing else; and
// with every signal blocked meanwhile, no handler of the caller's runs in
// it. posix_spawn would also put back every caught signal's action first,
// some 64 system calls a start, which exec does anyway: the one handler this
// project sets (the drive lock's deadline) does nothing, so it may as well
// run in the child in the instant before the exec.
int set_up_child(const ChildSettings& settings, int pipe_end, const sigset_t& caller_mask) {
  if (settings.group == ChildSettings::Group::own && ::setpgid(0, 0) != 0) return errno;
  if (settings.group == ChildSettings::Group::session && ::setsid() < 0) return errno;
  if (settings.default_signals) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&*settings.default_signals, signal) == 1)
        ::sigaction(signal, &plain, nullptr);
    }
  }
  // Where it starts first: a file it opens for its input or output is named
  // from there.
  if (!settings.cwd.empty() && ::chdir(settings.cwd.c_str()) != 0) return errno;
  const Stdio* const stdio[3] = {&settings.input, &settings.output, &settings.error};
  for (int target = 0; target < 3; ++target) {
    int from = -1;
    switch (stdio[target]->kind) {
      case Stdio::Kind::inherit:
        continue;
      case Stdio::Kind::null:
        from = ::open("/dev/null", (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (from < 0) return errno;
        break;
      case Stdio::Kind::descriptor:
        from = stdio[target]->fd;
        break;
      case Stdio::Kind::file:
        from = ::open(
            stdio[target]->path.c_str(),
            (target == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND) | O_CLOEXEC, 0644);
        if (from < 0) return errno;
        break;
      case Stdio::Kind::pipe:
        from = pipe_end;
        break;
    }
    if (from == target) {
      if (::fcntl(target, F_SETFD, 0) != 0) return errno;
    } else if (::dup2(from, target) < 0) {
      return errno;
    }
  }
  // The kept ones lose close-on-exec in the child alone; with only_kept,
  // every other one from 3 up goes.
  for (const int fd : settings.kept) {
    if (fd < 0 || ::fcntl(fd, F_SETFD, 0) != 0) return fd < 0 ? EBADF : errno;
  }
  if (settings.only_kept) {
    // kept is small: each gap between the kept ones, in order.
    unsigned int next = 3;
    for (;;) {
      unsigned int lowest_kept = ~0U;
      for (const int fd : settings.kept) {
        const auto kept = static_cast<unsigned int>(fd);
        if (kept >= next && kept < lowest_kept) lowest_kept = kept;
      }
      if (lowest_kept > next) ::close_range(next, lowest_kept == ~0U ? ~0U : lowest_kept - 1, 0);
      if (lowest_kept == ~0U) break;
      next = lowest_kept + 1;
    }
  }
  const sigset_t& mask = settings.mask ? *settings.mask : caller_mask;
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  return 0;
}

// Starts the child; 0, or the errno of a start that failed (the child
// then reaped). Every signal is blocked from before the vfork until the
// child has set its own mask.
int start_child(pid_t& child, const ChildSettings& settings, int pipe_end, const char* program,
                char* const* argv, char* const* envp) {
  const sigset_t all = all_signals();
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  volatile int failed = 0;
  child = ::vfork();
  if (child == 0) {
    const int fault = set_up_child(settings, pipe_end, before);
    if (fault == 0) ::execve(program, argv, envp);
    failed = fault != 0 ? fault : errno;
    ::_exit(127);
  }
  const int fault = child < 0 ? errno : failed;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (child > 0 && fault != 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
  }
  return fault;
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

  std::vector<std::string> words = settings.argv;
  std::vector<std::string> variables = settings.environment;
  const std::vector<char*> argv = exec_list(words);
  const std::vector<char*> envp = exec_list(variables);
  if (words.empty()) {
    start_error_ = EINVAL;
    return;
  }
  pid_t child = -1;
  const int refused =
      start_child(child, settings, write_end.get(), argv.front(), argv.data(), envp.data());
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
  // Nothing to read, pass on, time out or end after it: waiting is all,
  // one call where watching would be five (the interpreter a DOS program
  // starts, three times a request).
  if (output_ < 0 && settings.passed_on.empty() && !settings.deadline && !settings.end_group) {
    ended.status = reap(pid_);
    reaped_ = true;
    ended.kind = Ended::Kind::exited;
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

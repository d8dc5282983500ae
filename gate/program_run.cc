#include "gate/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/drive_lock.h"
#include "dos/posix_companions.h"
#include "dos/posix_descriptor.h"
#include "dos/posix_process.h"
#include "dos/session.h"

extern char** environ;

namespace gate {

namespace {

using Clock = std::chrono::steady_clock;

// What a program may say on its console before the rest goes unread: far
// beyond the one line mbxread writes.
constexpr std::size_t kLongestOutput = 64 * 1024;

// mbxlist's error trap puts these on its screen, and nothing else does.
constexpr std::string_view kTrapText = " is opgetreden;controleer de CFG-file.";
constexpr std::string_view kUntrappedText = " at pgm-ctr:";

int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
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

void take(int fd, std::string& output, bool& open) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    const std::size_t room = kLongestOutput - std::min(output.size(), kLongestOutput);
    output.append(buffer, std::min(static_cast<std::size_t>(n), room));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

// The descriptors `kept` stay open in the child at their numbers, and none
// beyond 2 besides them, whatever the gate was handed or forgot to mark.
void keep_only(posix_spawn_file_actions_t& actions, std::vector<int> kept) {
  std::sort(kept.begin(), kept.end());
  int next = 3;
  for (const int fd : kept) {
    if (fd < next) continue;
    for (int other = next; other < fd; ++other)
      ::posix_spawn_file_actions_addclose(&actions, other);
    // Onto itself, a descriptor loses close-on-exec in the child alone.
    ::posix_spawn_file_actions_adddup2(&actions, fd, fd);
    next = fd + 1;
  }
  ::posix_spawn_file_actions_addclosefrom_np(&actions, next);
}

bool screen_shows_trap(const std::optional<std::string>& state) {
  if (!state) return false;
  try {
    const dos::Session session = dos::parse_session(*state, "state");
    for (int row = 1; row <= session.screen.rows(); ++row) {
      const std::string text = session.screen.row_text(row);
      if (text.find(kTrapText) != std::string::npos) return true;
      if (text.find(kUntrappedText) != std::string::npos) return true;
    }
  } catch (const dos::SessionError&) {
    return true;  // a session the program left unreadable: nothing it did can be trusted
  }
  return false;
}

std::string describe(const Ended& ended) {
  switch (ended.kind) {
    case Ended::Kind::not_started:
      return "cannot start: " + ended.fault;
    case Ended::Kind::timed_out:
      return "ran past the run timeout";
    case Ended::Kind::exited:
      break;
  }
  return "exit status " + std::to_string(ended.status);
}

}  // namespace

Ended run_program(const std::string& program, const std::vector<std::string>& words,
                  std::vector<std::string> environment, const std::vector<int>& kept,
                  std::chrono::milliseconds timeout) {
  Ended ended;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ended.fault = std::strerror(errno);
    return ended;
  }
  dos::PosixDescriptor out(ends[0]);
  dos::PosixDescriptor in(ends[1]);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, in.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, in.get(), STDERR_FILENO);
  keep_only(actions, kept);

  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argument_words = {program};
  argument_words.insert(argument_words.end(), words.begin(), words.end());
  const std::vector<char*> argv = dos::exec_list(argument_words);
  const std::vector<char*> envp = dos::exec_list(environment);
  pid_t child = 0;
  const int refused =
      ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (refused != 0) {
    ended.fault = program + ": " + std::strerror(refused);
    return ended;
  }
  in.close();

  const Clock::time_point deadline = Clock::now() + timeout;
  // Its descriptor tells when it ends; where the kernel has none, a short
  // poll asks.
  const dos::PosixDescriptor watch(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  bool open = true;
  bool over = false;
  for (;;) {
    if (has_ended(child)) break;
    const int wait =
        watch.get() >= 0 ? poll_timeout(deadline) : std::min(poll_timeout(deadline), 10);
    if (Clock::now() >= deadline) {
      over = true;
      break;
    }
    pollfd fds[2] = {{open ? out.get() : -1, POLLIN, 0}, {watch.get(), POLLIN, 0}};
    if (::poll(fds, 2, wait) > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      take(out.get(), ended.output, open);
    }
  }
  // Whatever the program started and left goes with it; the program itself
  // is not reaped yet, so its group's number is still its own.
  ::kill(-child, SIGKILL);
  ended.status = reap(child);
  // What the program left of its group is the gate's to reap (it is their
  // subreaper), so that no zombie of theirs waits for init.
  while (::waitpid(-child, nullptr, 0) > 0 || errno == EINTR) {
  }
  ended.kind = over ? Ended::Kind::timed_out : Ended::Kind::exited;
  // With the group gone, the pipe has no writer left.
  while (open) take(out.get(), ended.output, open);
  return ended;
}

ProgramRunner::ProgramRunner(const BoxSession& box, RunSettings settings)
    : box_(box), settings_(std::move(settings)), menus_(box, settings_.programs) {}

// With nothing the menu is made from changed since the last run, the menu
// that run made, without waiting for the lock behind other users' runs.
RunOutcome ProgramRunner::list() {
  const std::optional<std::string> inputs = menus_.inputs();
  if (inputs) {
    if (std::optional<std::string> menu = menus_.kept(*inputs)) {
      return RunOutcome{RunOutcome::Kind::answer, std::move(*menu), ""};
    }
  }
  return run(Program::list, {}, inputs);
}

RunOutcome ProgramRunner::read(const std::vector<std::string>& words) {
  return run(Program::read, words);
}

RunOutcome ProgramRunner::run(Program program, const std::vector<std::string>& words,
                              const std::optional<std::string>& inputs) {
  RunOutcome outcome;
  try {
    if (!session_) session_.emplace();
    // Its own lock, never one the gate was handed: with --listen every
    // connection would share that one, and no run would wait for another.
    dos::DriveLock lock;
    if (!lock.lock(box_.folders, Clock::now() + settings_.lock_wait)) {
      outcome.kind = RunOutcome::Kind::busy;
      return outcome;
    }
    dos::SessionStore& store = session_->store();
    // Every run starts at --cd: what an earlier one changed stays with it.
    store.write(box_.state);
    const std::string name = program == Program::list ? "mbxlist" : "mbxread";
    const std::vector<std::string> environment = dos::child_environment(
        environ, store.name(), dos::Nesting{.depth = 1, .locks = lock.descriptors()},
        dos::companion_program(settings_.programs, "command"));
    const Ended ended = run_program(dos::companion_program(settings_.programs, name), words,
                                    environment, lock.descriptors(), settings_.run_timeout);
    if (ended.kind != Ended::Kind::exited || ended.status != 0) {
      outcome.why = name + ": " + describe(ended);
      return outcome;
    }
    if (program == Program::list && screen_shows_trap(store.read())) {
      outcome.why = name + ": its error trap";
      return outcome;
    }
    if (program == Program::read && !ended.output.empty()) {
      outcome.kind = RunOutcome::Kind::answer;
      outcome.text = ended.output;
      return outcome;
    }
    std::optional<std::string> file = read_output(box_, program);
    if (!file) {
      outcome.why = name + ": no output file to read";
      return outcome;
    }
    outcome.kind = RunOutcome::Kind::answer;
    outcome.text = std::move(*file);
    if (inputs) menus_.keep(*inputs, outcome.text);
    return outcome;
  } catch (const dos::SessionError& e) {
    outcome.why = e.message;
  }
  return outcome;
}

}  // namespace gate

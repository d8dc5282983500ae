#include "tests/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "util/descriptor.h"
#include "util/subprocess.h"

extern char** environ;

namespace e2e {

namespace {

using util::Descriptor;

// The read and the write end of a new pipe; false when there is none.
bool make_pipe(Descriptor& read_end, Descriptor& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
  return true;
}

// The master and the slave side of a new pseudo-terminal in raw mode: no
// line ends translated, nothing echoed.
bool make_terminal(Descriptor& master, Descriptor& slave) {
  master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char name[128];
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
      ::ptsname_r(master.get(), name, sizeof name) != 0) {
    return false;
  }
  slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  if (slave.get() < 0 || ::tcgetattr(slave.get(), &mode) != 0) return false;
  ::cfmakeraw(&mode);
  return ::tcsetattr(slave.get(), TCSANOW, &mode) == 0;
}

std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos) variables[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// The processes of a session that still live (zombies are done).
std::vector<pid_t> session_members(pid_t session) {
  std::vector<pid_t> members;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // After the command's name in parentheses (which may hold anything):
    // state, parent, process group, session.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    long sid = 0;
    if (!(fields >> state >> parent >> group >> sid)) continue;
    if (sid == session && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

void signal_session(pid_t session, int signal) {
  for (const pid_t member : session_members(session)) ::kill(member, signal);
}

// Kills every process of the session, again and again, as one may just have
// started another; gives up after a few seconds.
void end_session(pid_t session) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    const std::vector<pid_t> members = session_members(session);
    if (members.empty()) return;
    for (const pid_t member : members) ::kill(member, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// How many processes of the session outlive its leader: those still there
// after a short grace, in which a process that is just ending gets done.
// Kills them.
int outliving(pid_t session) {
  for (int look = 0; look < 20; ++look) {
    if (session_members(session).empty()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const int left = static_cast<int>(session_members(session).size());
  end_session(session);
  return left;
}

}  // namespace

std::string bin_dir() {
  const char* dir = std::getenv("PKTBX_BIN");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("PKTBX_BIN is not set");
  return dir;
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

Result run(const std::string& program, const std::vector<std::string>& arguments,
           const RunOptions& options) {
  Result result;
  const std::string path =
      program.find('/') == std::string::npos ? bin_dir() + "/" + program : program;
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());

  Descriptor out_read;
  Descriptor out_write;
  Descriptor err_read;
  Descriptor err_write;
  const bool made = options.out == Output::terminal ? make_terminal(out_read, out_write)
                                                    : make_pipe(out_read, out_write);
  if (!made || !make_pipe(err_read, err_write)) {
    result.err = "cannot make the descriptors for " + path;
    return result;
  }

  util::ChildSettings child;
  child.argv = std::move(words);
  child.environment = environment_with(options.env);
  child.input = util::Stdio::null();
  child.output = util::Stdio::from(out_write.get());
  child.error = util::Stdio::from(err_write.get());
  child.kept = options.keep;
  child.only_kept = true;
  child.cwd = options.cwd;
  if (options.own_session) child.group = util::ChildSettings::Group::session;
  // The signals a test sends do what they do by default, whatever the shell
  // that started the tests ignored.
  sigset_t defaults = util::no_signals();
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signal);
  child.default_signals = defaults;
  child.mask = util::no_signals();
  const auto started = std::chrono::steady_clock::now();
  util::Subprocess spawned(child);
  // This run waits for it itself, with what it sends it meanwhile.
  const pid_t pid = spawned.release();
  // From here on only the program and its children hold the writing ends.
  out_write.reset();
  err_write.reset();
  if (pid < 0) {
    result.err = "cannot start " + path;
    return result;
  }

  // A pipe reads as ended, a pseudo-terminal fails (EIO), once nobody holds
  // the other side any more.
  const auto deadline = started + options.timeout;
  std::optional<std::chrono::steady_clock::time_point> interrupt_at;
  if (options.interrupt) interrupt_at = started + options.interrupt->after;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  int open_ends = 2;
  bool late = false;
  while (open_ends > 0 && !late) {
    const auto now = std::chrono::steady_clock::now();
    if (interrupt_at && now >= *interrupt_at) {
      if (options.interrupt->whole_session) {
        if (options.interrupt->signal == SIGKILL) {
          end_session(pid);
        } else {
          signal_session(pid, options.interrupt->signal);
        }
      } else {
        ::kill(pid, options.interrupt->signal);
      }
      result.interrupted = true;
      interrupt_at.reset();
    }
    std::chrono::nanoseconds wait = std::chrono::milliseconds(100);
    if (interrupt_at) wait = std::min(wait, std::chrono::nanoseconds(*interrupt_at - now));
    const timespec span{0, static_cast<long>(wait.count())};
    if (::ppoll(fds, 2, &span, nullptr) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_ends;
      }
    }
    late = std::chrono::steady_clock::now() > deadline;
  }
  if (late) {
    if (options.own_session) {
      end_session(pid);
    } else {
      ::kill(pid, SIGKILL);
    }
  }
  if (options.own_session) {
    // The leader is left unreaped meanwhile, so that its number is nobody
    // else's.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    result.left_behind = outliving(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (late) result.err = "timed out: " + result.err;
  return result;
}

}  // namespace e2e

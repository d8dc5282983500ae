/*
 * Starts the gate as a child process on a wire of the chosen kind and plays the user at the other
 * end. The constructor makes the wire and a pipe for the error text, gives the child its ends and
 * closes them here, so that an end of input can be seen on both sides. Typing goes out through
 * in_; the public read calls share read_some(), which adds to out_. wait() reaps the gate, clears
 * its session by way of /proc and then collects the error text, so errors() and left_behind() have
 * their values after it.
 */
#include "tests/gate_user.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/temp_dir.h"
#include "util/subprocess.h"

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so that 0.4 ms left gives 1 and not a busy loop of zero waits. A deadline already
// past gives 0, one look without waiting; a negative number would make poll() wait without end.
int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// The -1 makes a second call do nothing, which lets vanish() run again in the destructor.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends of a new TCP connection on 127.0.0.1, through a listener on a
// port the kernel picks.
void tcp_pair(int& client, int& server) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  // address has port 0 at bind(); getsockname() then writes the picked port into it, for the
  // connect() below.
  if (listener < 0 || ::bind(listener, any, size) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, any, &size) != 0) {
    throw std::runtime_error("no TCP listener");
  }
  client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection into the listener's queue, so connect() returns before
  // accept4() is called and one thread can make both ends.
  if (client < 0 || ::connect(client, any, size) != 0) throw std::runtime_error("no connection");
  server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (server < 0) throw std::runtime_error("no accepted connection");
}

}  // namespace

namespace {

// The fields of /proc/PID/stat the tests look at.
struct ProcessStat {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t session = 0;
};

// A snapshot taken entry by entry: a process that ends meanwhile is skipped, and without /proc the
// list is empty.
std::vector<ProcessStat> all_processes() {
  std::vector<ProcessStat> all;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return all;
  while (const dirent* entry = ::readdir(proc)) {
    // atoi() gives 0 for a name that is no number, such as "self", and the next line skips it.
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // Read with the system's calls: a process that is gone meanwhile makes
    // the read fail, which the C++ streams report by throwing.
    const int fd =
        ::open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) continue;
    const std::string text(buffer, static_cast<std::size_t>(n));
    // The program's name stands in brackets and may hold spaces and brackets itself, so the last
    // one counts. From "42 (a) b) S 7 42 42" the fields read are S, parent 7, group 42 and session
    // 42.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    ProcessStat stat;
    stat.pid = pid;
    pid_t group = 0;
    if (fields >> state >> stat.parent >> group >> stat.session) all.push_back(stat);
  }
  ::closedir(proc);
  return all;
}

}  // namespace

// The session's leader is in the list too, which is why others() leaves out pid_.
std::vector<pid_t> session_members_of(pid_t session) {
  std::vector<pid_t> members;
  for (const ProcessStat& process : all_processes()) {
    if (process.session == session) members.push_back(process.pid);
  }
  return members;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const ProcessStat& process : all_processes()) {
    if (process.parent == parent) children.push_back(process.pid);
  }
  return children;
}

GateUser::GateUser(const std::string& program, const std::vector<std::string>& arguments, Wire wire,
                   const std::map<std::string, std::string>& env)
    : packets_wire_(wire == Wire::packets), same_(wire != Wire::pipes) {
  int gate_in = -1;
  int gate_out = -1;
  if (wire == Wire::pipes) {
    int typing[2];
    int sending[2];
    // Close-on-exec keeps the user's ends out of the child: a gate that held the write end of its
    // own input would not see that input end.
    if (::pipe2(typing, O_CLOEXEC) != 0 || ::pipe2(sending, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe");
    }
    gate_in = typing[0];
    in_ = typing[1];
    out_fd_ = sending[0];
    gate_out = sending[1];
  } else if (wire == Wire::tcp) {
    tcp_pair(in_, gate_in);
    out_fd_ = in_;
    gate_out = gate_in;
  } else {
    int pair[2];
    // SEQPACKET keeps the bounds of each write, on which packets() depends; a stream may join or
    // split them.
    const int type = wire == Wire::packets ? SOCK_SEQPACKET : SOCK_STREAM;
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) {
      throw std::runtime_error("no socket pair");
    }
    in_ = out_fd_ = pair[0];
    gate_in = gate_out = pair[1];
  }
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  err_fd_ = errors[0];

  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // An inherited variable that env names is left out here and added below with its new value, so
    // that the child does not get the name twice.
    if (!env.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
  }
  for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
  util::ChildSettings child;
  child.argv = std::move(words);
  child.environment = std::move(variables);
  child.input = util::Stdio::from(gate_in);
  child.output = util::Stdio::from(gate_out);
  child.error = util::Stdio::from(errors[1]);
  child.only_kept = true;
  // The session's id is then the gate's pid, by which others() and wait() find its members.
  child.group = util::ChildSettings::Group::session;
  util::Subprocess spawned(child);
  // The user waits for the gate itself, to tell what it leaves behind.
  pid_ = spawned.release();
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
  ::close(gate_in);
  // On a socket both names are one descriptor, and it may be closed once only. While a copy of the
  // sending end stayed open here, read_to_end() would see no end.
  if (gate_out != gate_in) ::close(gate_out);
  ::close(errors[1]);
}

GateUser::~GateUser() {
  if (!ended_) wait(std::chrono::seconds(5));
  vanish();
  close_fd(err_fd_);
}

void GateUser::type(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(in_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // send() takes sockets only. A pipe answers ENOTSOCK, and the same bytes then go out with
    // write().
    if (n < 0 && errno == ENOTSOCK) {
      const ssize_t w = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (w <= 0) return;
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// A socket is shut for writing but stays open, so the gate's answers can still be read; a pipe has
// a descriptor of its own for them.
void GateUser::stop_typing() {
  if (same_) {
    ::shutdown(in_, SHUT_WR);
  } else {
    close_fd(in_);
  }
}

void GateUser::vanish() {
  if (same_) {
    close_fd(in_);
    // The descriptor was closed as in_; closing its number again could hit a file opened since.
    out_fd_ = -1;
  } else {
    close_fd(in_);
    close_fd(out_fd_);
  }
}

// Does one read at most. False stands for the time limit, the end and an error alike, so callers
// judge by the text they have.
bool GateUser::read_some(Clock::time_point deadline) {
  if (out_fd_ < 0) return false;
  pollfd p{out_fd_, POLLIN, 0};
  if (::poll(&p, 1, poll_timeout(deadline)) <= 0) return false;
  char buffer[65536];
  const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
  if (n == 0 && same_) {
    // As a client does when the other end has hung up: it hangs up too, so
    // that the gate, which reads until then, closes at once.
    ::shutdown(in_, SHUT_WR);
  }
  if (n <= 0) return false;
  out_.append(buffer, static_cast<std::size_t>(n));
  packets_.push_back(static_cast<std::size_t>(n));
  return true;
}

const std::string& GateUser::read_until(const std::string& tail, std::chrono::milliseconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  while (!out_.ends_with(tail) && read_some(deadline)) {
  }
  return out_;
}

const std::string& GateUser::read_beyond(std::size_t size, std::chrono::milliseconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  // size counts from the start of the visit, not from this call.
  while (out_.size() <= size && read_some(deadline)) {
  }
  return out_;
}

const std::string& GateUser::read_to_end(std::chrono::milliseconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  while (read_some(deadline)) {
  }
  return out_;
}

int GateUser::others() const {
  int count = 0;
  for (const pid_t member : session_members_of(pid_)) count += member != pid_ ? 1 : 0;
  return count;
}

// The work is done once; later calls give the kept status.
int GateUser::wait(std::chrono::milliseconds most) {
  if (ended_) return status_;
  ended_ = true;
  const Clock::time_point deadline = Clock::now() + most;
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (got != pid_) {
    // The whole session is killed, not the gate alone, so the waitpid() below can block without a
    // limit of its own.
    for (const pid_t member : session_members_of(pid_)) ::kill(member, SIGKILL);
    ::waitpid(pid_, &status, 0);
    status_ = -1;
  } else {
    // A gate ended by SIGTERM, signal 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Children get up to 20 looks of 25 ms, half a second, to end by themselves before they count as
  // left behind.
  for (int look = 0; look < 20 && !session_members_of(pid_).empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  left_behind_ = static_cast<int>(session_members_of(pid_).size());
  // This must come before the read below: a process that still held the error pipe's write end
  // would keep that read from ending.
  for (const pid_t member : session_members_of(pid_)) ::kill(member, SIGKILL);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(err_fd_, buffer, sizeof buffer)) > 0)
    err_.append(buffer, static_cast<std::size_t>(n));
  return status_;
}

std::vector<std::string> sessions_left(const std::string& tmpdir) {
  const std::string menus = "pktbx-menus-" + std::to_string(::geteuid());
  std::vector<std::string> left;
  for (std::string& name : names_in(tmpdir)) {
    if (name != menus) left.push_back(std::move(name));
  }
  return left;
}

}  // namespace e2e

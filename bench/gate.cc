/*
 * Keeps a gate process running for as long as a GateListener lives, and plays the users who talk
 * to it over loopback TCP. client and read_together both need a port that already takes
 * connections. client carries one connection, from standard input to standard output.
 * read_together drives many from one thread, moving them together through menu, request, answer
 * and farewell. Its Reader records hold the state, take fills them from one poll, and take_until
 * repeats take until the whole group meets a condition, or throws Failure.
 */
#include "bench/gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "bench/failure.h"
#include "util/descriptor.h"
#include "util/loopback.h"
#include "util/subprocess.h"

extern char** environ;

namespace bench {
namespace {

// The kernel's pick of a port nobody listens on, let go again for the gate.
int free_port() {
  const int port = util::free_loopback_port();
  if (port < 0) throw Failure{std::string("no free port: ") + std::strerror(errno)};
  return port;
}

}  // namespace

GateListener::GateListener(const std::filesystem::path& mbxgate,
                           const std::vector<std::string>& options,
                           const std::filesystem::path& errors) {
  // The port may be taken between the look and the gate's bind: then the
  // gate ends, and another port is tried.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = free_port();
    std::vector<std::string> words{mbxgate.string(), "--listen",
                                   "127.0.0.1:" + std::to_string(port_)};
    words.insert(words.end(), options.begin(), options.end());
    const util::Descriptor error(
        ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    util::ChildSettings settings;
    settings.argv = words;
    for (char** entry = environ; *entry != nullptr; ++entry)
      settings.environment.emplace_back(*entry);
    settings.input = util::Stdio::null();
    settings.output = util::Stdio::null();
    settings.error = util::Stdio::from(error.get());
    util::Subprocess spawned(settings);
    // The listener is stopped and waited for by its own end, below.
    const pid_t child = spawned.release();
    if (child < 0) {
      throw Failure{std::string("cannot start mbxgate: ") + std::strerror(spawned.start_error())};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) break;
      const int probe = util::connect_loopback(port_);
      if (probe >= 0) {
        ::close(probe);
        pid_ = child;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Zero means the child still runs after its ten seconds, so it is killed and reaped before the
    // next attempt. A child already reaped in the loop gives -1 here, and its number, which may
    // belong to another process by now, gets no signal.
    if (pid_ < 0 && ::waitpid(child, nullptr, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  if (pid_ < 0) throw Failure{"mbxgate --listen took no connection; see " + errors.string()};
}

// The constructor throws unless pid_ is a started child, and then no destructor runs, so kill
// never gets the -1 that would signal every process it may reach.
GateListener::~GateListener() {
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Standard input is read to its end before the connection is opened, so the time spent gathering
// it is not in the measured wait.
int client(const char* port, const char* first_answer) {
  std::string typed;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) break;
    typed.append(buffer, static_cast<std::size_t>(n));
  }
  const int fd = util::connect_loopback(std::atoi(port));
  if (fd < 0) {
    std::fprintf(stderr, "bench --client: cannot connect to port %s: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  if (!util::send_all(fd, typed)) return 1;
  const auto sent = std::chrono::steady_clock::now();
  // The greeting's line end, then the first byte of the answer after it.
  bool greeted = false;
  bool answered = false;
  double waited = -1;
  char last = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) break;
    // The test for greeted comes before its update, so the line end's own last byte does not count
    // as the answer. With Hi, CR, LF, X the LF at index 3 sets greeted and the X at index 4 stops
    // the clock.
    for (ssize_t i = 0; i < n && !answered; ++i) {
      if (greeted) {
        answered = true;
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      }
      // last outlives one recv, so a CR at the end of one chunk and the LF at the start of the
      // next still make a line end.
      greeted = greeted || (last == '\r' && buffer[i] == '\n');
      last = buffer[i];
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t put = ::write(1, buffer + done, static_cast<std::size_t>(n - done));
      if (put <= 0) return 1;
      done += put;
    }
  }
  ::close(fd);
  if (first_answer != nullptr) {
    std::FILE* out = std::fopen(first_answer, "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%.9f\n", waited);
    if (std::fclose(out) != 0) return 1;
  }
  return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Reader {
  util::Descriptor fd;
  std::string said;
  std::optional<Clock::time_point> sent;
  std::optional<Clock::time_point> first;
  std::size_t before = 0;  // what it had been told before its request
  bool ended = false;      // the gate closed the connection
};

// Takes what the readers have been sent, waiting up to `most`; false when
// the poll fails.
bool take(std::vector<Reader>& readers, std::chrono::microseconds most) {
  std::vector<pollfd> fds;
  // poll skips a negative descriptor and leaves its revents zero, so ended readers stay in the
  // list and fds[i] keeps matching readers[i].
  for (const Reader& r : readers) fds.push_back({r.ended ? -1 : r.fd.get(), POLLIN, 0});
  // Rounded up to poll's whole milliseconds: 1500 microseconds become 2 ms, and a rest of 200
  // waits 1 ms instead of spinning with a timeout of 0.
  const int timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(most).count());
  if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return false;
  // One time for the whole round, so a reader late in the list is not charged for the copying done
  // for those before it.
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[65536];
    const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    Reader& r = readers[i];
    if (n <= 0) {
      r.ended = true;
      continue;
    }
    r.said.append(buffer, static_cast<std::size_t>(n));
    if (r.sent && !r.first && r.said.size() > r.before) r.first = now;
  }
  return true;
}

// The 60 seconds are for the whole group. A reader that has ended gets no more text, so one that
// ended short of done fails the wait at once rather than at the deadline.
void take_until(std::vector<Reader>& readers, const std::function<bool(const Reader&)>& done,
                const char* what) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (!std::all_of(readers.begin(), readers.end(), done)) {
    const bool lost = std::any_of(readers.begin(), readers.end(),
                                  [&](const Reader& r) { return r.ended && !done(r); });
    if (lost || Clock::now() >= deadline || !take(readers, std::chrono::milliseconds(100))) {
      const auto late =
          std::find_if(readers.begin(), readers.end(), [&](const Reader& r) { return !done(r); });
      const std::string said =
          late->said.substr(late->said.size() - std::min<std::size_t>(late->said.size(), 80));
      throw Failure{std::string("a reader of the gate was not sent ") + what + " (" +
                    (late->ended ? "closed" : "open") + ", it ends \"" + said + "\")"};
    }
  }
}

}  // namespace

// requests must hold at least as many entries as calls, since both are read by the same index. The
// waits come back in that order too.
std::vector<double> read_together(int port, const std::vector<std::string>& calls,
                                  const std::vector<std::string>& requests,
                                  const std::string& menu_end, const std::string& answer_end,
                                  std::chrono::microseconds apart) {
  std::vector<Reader> readers(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    readers[i].fd = util::Descriptor(util::connect_loopback(port));
    if (readers[i].fd.get() < 0 || !util::send_all(readers[i].fd.get(), calls[i] + "\r")) {
      throw Failure{"a reader cannot connect to the gate"};
    }
  }
  take_until(
      readers, [&](const Reader& r) { return r.said.ends_with(menu_end); }, "the menu");
  for (std::size_t i = 0; i < readers.size(); ++i) {
    Reader& r = readers[i];
    r.before = r.said.size();
    r.sent = Clock::now();
    if (!util::send_all(r.fd.get(), requests[i] + "\r")) throw Failure{"a reader lost the gate"};
    // Counted from before the send, so the sending is part of the gap. The gap is spent in take,
    // which lets an early answer get its own time while later requests are still to be sent.
    const Clock::time_point next = *r.sent + apart;
    while (i + 1 < readers.size() && Clock::now() < next) {
      if (!take(readers,
                std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now())))
        throw Failure{"a reader lost the gate"};
    }
  }
  // The size test is needed because the menu itself may end with answer_end, which would pass for
  // an answer before one came.
  take_until(
      readers,
      [&](const Reader& r) { return r.said.size() > r.before && r.said.ends_with(answer_end); },
      "its answer");
  for (Reader& r : readers) {
    if (!util::send_all(r.fd.get(), "//bye\r")) throw Failure{"a reader lost the gate"};
  }
  // Each connection is done with the box once it closes: the next round's
  // requests find no turn of this one's ahead of them.
  take_until(
      readers, [](const Reader& r) { return r.ended && r.said.ends_with(", 73!\r\n"); },
      "the farewell and the close");
  std::vector<double> waits;
  for (const Reader& r : readers) {
    waits.push_back(std::chrono::duration<double>(*r.first - *r.sent).count());
  }
  return waits;
}

}  // namespace bench

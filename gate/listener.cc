/*
 * Listens on one TCP address and forks a child for each connection it takes on, up to a limit. One
 * poll loop watches the signals, the listening socket, the connections being closed and the run
 * queue, so no step in it may wait for a single user. SIGTERM and SIGCHLD arrive as data on a
 * descriptor, which keeps their handling inside the loop. After SIGTERM the listener is closed and
 * the loop goes on for the children and closing connections that remain.
 */
#include "gate/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "gate/connection_session.h"
#include "gate/options.h"
#include "gate/orderly_close.h"
#include "gate/run_queue.h"
#include "gate/texts.h"
#include "util/descriptor.h"

namespace gate {

namespace {

// An address that is not AF_INET is read as IPv6, whose brackets keep the port apart from the
// colons of the address, as in "[::1]:8000".
std::string address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
}

int open_listener(const std::string& text) {
  const std::optional<ListenAddress> address = split_listen_address(text);
  if (!address) throw ListenError{"--listen " + text + ": not of the form ADDR:PORT"};
  addrinfo hints{};
  // Numeric host and port only, so that starting up never waits for a name server.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int fault = ::getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found);
      fault != 0) {
    throw ListenError{"--listen " + text + ": " + ::gai_strerror(fault)};
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(found);
    throw ListenError{"--listen " + text + ": " + std::strerror(errno)};
  }
  // Lets a restarted gate bind its port while connections of the previous run are still in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool bound =
      ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
  // Saved at once, because the calls that clean up may change errno before the message is made.
  const int reason = errno;
  ::freeaddrinfo(found);
  if (!bound) {
    ::close(fd);
    throw ListenError{"--listen " + text + ": " + std::strerror(reason)};
  }
  return fd;
}

// Reaps the connections that ended; true when a signal ended one, which
// then left its session folder behind.
bool reap(int& running) {
  bool killed = false;
  int status = 0;
  // Several children that end close together may leave a single SIGCHLD pending, so one signal has
  // to reap as many as there are.
  while (::waitpid(-1, &status, WNOHANG) > 0) {
    --running;
    killed = killed || WIFSIGNALED(status);
  }
  return killed;
}

}  // namespace

int listen_and_serve(const ListenSettings& settings, const Log& log,
                     const std::function<int(int seat)>& serve) {
  util::Descriptor listener(open_listener(settings.address));
  sockaddr_storage bound{};
  // Read back from the socket, since with port 0 only the kernel knows which port was taken.
  socklen_t size = sizeof bound;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &size);
  log.line("listening on " + address_text(bound));

  // Blocked before the signalfd is made: an unblocked SIGTERM would end the process by its default
  // action instead of being read in the loop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &signals, &before);
  const util::Descriptor events(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (events.get() < 0) throw ListenError{std::string("signalfd: ") + std::strerror(errno)};

  int running = 0;
  bool stopping = false;
  Closing closing;
  RunQueue queue;
  while (!stopping || running > 0 || !closing.empty()) {
    // The order matters below: 0 is the signals, 1 the listener, the closing connections start at
    // 2 and the run queue's entries at seats.
    std::vector<pollfd> fds = {{events.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
    closing.watch(fds);
    const std::size_t seats = fds.size();
    queue.watch(fds);
    if (::poll(fds.data(), fds.size(), closing.timeout()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    closing.serve(fds, 2);
    queue.serve(fds, seats);
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      // Reads until the descriptor has nothing more, which ends the loop without waiting because
      // it is non-blocking.
      while (::read(events.get(), &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM && !stopping) {
          stopping = true;
          listener.close();
          log.line("stopping: " + std::to_string(running) + " connections still running");
        }
      }
      if (reap(running)) remove_dead_sessions();
    }
    if (stopping || (fds[1].revents & POLLIN) == 0) continue;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    const int connection =
        ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // With a limit of 8 the ninth user gets the busy line. The send does not wait, and the
    // connection goes to closing instead of being closed here.
    if (running >= settings.max_connections) {
      const std::string busy = link_text(kBusy, settings.busy_end, false);
      const ssize_t sent =
          ::send(connection, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      static_cast<void>(sent);
      closing.add(connection);
      log.line("busy: " + address_text(peer) + " turned away at " +
               std::to_string(settings.max_connections) + " connections");
      continue;
    }
    // Made before the fork so that the child inherits it.
    const int seat = queue.seat();
    const pid_t child = ::fork();
    // The child lets go of what the loop uses: a copy of the listening socket would keep the port
    // open after the parent closed its own. The signal mask is put back because it is inherited,
    // and SIGTERM would otherwise stay blocked in the child.
    if (child == 0) {
      listener.close();
      ::close(events.get());
      closing.close_copies();
      queue.close_all();
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      ::dup2(connection, STDIN_FILENO);
      ::dup2(connection, STDOUT_FILENO);
      ::close(connection);
      ::_exit(serve(seat));
    }
    if (seat >= 0) ::close(seat);
    if (child > 0) {
      ::close(connection);
      ++running;
    } else {
      log.line(std::string("cannot serve a connection: ") + std::strerror(errno));
      closing.add(connection);
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return 0;
}

}  // namespace gate

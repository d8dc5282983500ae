#include "gate/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "gate/orderly_close.h"

namespace gate {

namespace {

// Of the kernel's AX.25 sockets: the option level and the packet length.
constexpr int kSolAx25 = 257;
constexpr int kAx25Paclen = 10;

// Gives -1 for a failure too, as with a descriptor that is no socket; such a link then counts as a
// stream unless the settings say AX.25.
int option(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, level, name, &value, &size) != 0) return -1;
  return value;
}

// Rounded up, so that a remaining 0.3 ms waits 1 ms and does not become a 0 that spins. A deadline
// in the past gives 0, a single look. The cap, about 12 days in milliseconds, keeps the value
// within an int.
int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

}  // namespace

Link::Link(int in, int out, int stop, const LinkSettings& settings)
    : in_(in), out_(out), stop_(stop), telnet_(settings.telnet) {
  const int domain = option(in, SOL_SOCKET, SO_DOMAIN);
  const bool packets = domain == AF_AX25 || option(in, SOL_SOCKET, SO_TYPE) == SOCK_SEQPACKET;
  socket_ = option(out, SOL_SOCKET, SO_TYPE) >= 0;
  struct stat st {};
  file_ = !socket_ && ::fstat(out, &st) == 0 && S_ISREG(st.st_mode);
  ax25_ = settings.kind == LinkKind::ax25 || (settings.kind == LinkKind::automatic && packets);
  end_ = settings.eol.value_or(ax25_ ? LineEnd::cr : LineEnd::crlf);
  const int kernel = domain == AF_AX25 ? option(in, kSolAx25, kAx25Paclen) : -1;
  if (kernel > 0) {
    // The kernel's packet length is the most a write may carry; --paclen
    // may ask for less, never for more.
    paclen_ = static_cast<std::size_t>(std::min(kernel, settings.paclen.value_or(kernel)));
  } else if (settings.paclen) {
    paclen_ = static_cast<std::size_t>(*settings.paclen);
  }
}

Link::Wait Link::next_line(Clock::time_point deadline, std::string& line) {
  for (;;) {
    // Comes before the checks for end and stop, so lines read together are all handed out, one a
    // call, even if the user has left or the gate has been told to stop meanwhile.
    if (std::optional<std::string> next = input_.next()) {
      line = std::move(*next);
      return Wait::line;
    }
    if (ended_) return Wait::ended;
    // poll passes over a negative descriptor, so a stop_ of -1 needs no case of its own.
    pollfd fds[2] = {{in_, POLLIN, 0}, {stop_, POLLIN, 0}};
    const int n = ::poll(fds, 2, poll_timeout(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::ended;
    // Looked at before the input: when both are ready, the stop wins and the bytes stay unread.
    if (stop_ >= 0 && (fds[1].revents & POLLIN) != 0) return Wait::stopped;
    if (n == 0) {
      // With a very distant deadline poll returns early because of the cap in poll_timeout; then
      // the wait goes on.
      if (Clock::now() >= deadline) return Wait::timeout;
      continue;
    }
    char buffer[4096];
    const ssize_t got = ::read(in_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      // The lines that came whole are still answered; a piece of one that
      // never ended is no command.
      ended_ = true;
      continue;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    input_.add(telnet_ ? filter_.data(bytes) : std::string(bytes));
  }
}

Link::Ready Link::writable(Clock::time_point until) const {
  for (;;) {
    if (Clock::now() >= until) return Ready::timeout;
    pollfd fds[2] = {{out_, POLLOUT, 0}, {stop_, POLLIN, 0}};
    const int n = ::poll(fds, 2, poll_timeout(until));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return Ready::gone;
    if ((fds[0].revents & POLLOUT) != 0) return Ready::yes;
    if ((fds[0].revents & POLLHUP) != 0) return Ready::gone;
    // A stop counts only while the user takes nothing: an answer that goes
    // out is finished first.
    if (stop_ >= 0 && (fds[1].revents & POLLIN) != 0) return Ready::stopped;
  }
}

ssize_t Link::put(std::string_view piece) const {
  if (socket_) return ::send(out_, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // A pipe that poll found writable has room for a write of PIPE_BUF bytes
  // (a page of its buffer is free), so that write does not wait; the pipe's
  // own flags are not the gate's to change, others may share it.
  return ::write(out_, piece.data(),
                 file_ ? piece.size() : std::min<std::size_t>(piece.size(), PIPE_BUF));
}

Link::Sent Link::send(std::string_view text, Clock::time_point deadline, Clock::duration stall) {
  const std::string bytes = link_text(text, end_, telnet_);
  Clock::time_point moved = Clock::now();  // when the user last took something
  for (std::string_view piece : pieces(bytes, paclen())) {
    while (!piece.empty()) {
      switch (writable(std::min(deadline, moved + stall))) {
        case Ready::yes:
          break;
        case Ready::timeout:
          return Clock::now() >= deadline ? Sent::late : Sent::stalled;
        case Ready::gone:
          return Sent::gone;
        case Ready::stopped:
          return Sent::stopped;
      }
      const ssize_t n = put(piece);
      if (n > 0) {
        piece.remove_prefix(static_cast<std::size_t>(n));
        moved = Clock::now();
      } else if (n < 0 && errno == EAGAIN) {
        // Writable to poll, yet full to the write: not a reason to spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else if (n == 0 || errno != EINTR) {
        return Sent::gone;
      }
    }
  }
  return Sent::done;
}

void Link::drain(Clock::time_point until) const {
  for (;;) {
    int queued = 0;
    if (::ioctl(out_, SIOCOUTQ, &queued) != 0 || queued <= 0) return;
    if (Clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Link::close(Clock::time_point by) {
  if (ax25_) drain(std::min(by, Clock::now() + kDrainTime));
  if (socket_ && shut_sending(out_) && !ended_) {
    drop_input(in_, std::min(by, Clock::now() + kLingerTime));
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, in_);
  ::dup2(null, out_);
  ::close(null);
}

std::string Link::peer() const {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(in_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "-";
  char text[INET6_ADDRSTRLEN] = {};
  switch (address.ss_family) {
    case AF_INET: {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    case AF_INET6: {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      // The brackets keep the colons of the address apart from the one before the port, which is
      // in network byte order until ntohs.
      return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    case AF_UNIX:
      return "local";
    case AF_AX25:
      return "ax25";
    default:
      return "-";
  }
}

}  // namespace gate

/*
 * Keeps one TCP connection to a modem and registers a callsign on it. The constructor connects,
 * sends the 'X' frame and returns only once the modem has accepted it. From then on the caller
 * drives: send() queues, flush() writes what the socket takes, receive() fills the reader and
 * next() takes frames out. A socket error, the end of the stream or a bad frame length sets
 * broken_, after which these calls fail or yield nothing.
 */
#include "gate/agw_modem.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gate/options.h"

namespace gate {

namespace {

std::string named(const AgwAddress& address) {
  return (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
         ":" + address.port;
}

// Tries the resolved addresses in turn and returns the first socket that connects, which the
// caller must close. When none does, the message gives the last failure.
int connect_to(const AgwAddress& address) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int fault = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
      fault != 0) {
    throw AgwUnreachable{"--agw " + named(address) + ": " + ::gai_strerror(fault)};
  }
  int reason = 0;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const int fd = ::socket(at->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      reason = errno;
      continue;
    }
    if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
      ::freeaddrinfo(found);
      // Frames are small and each one matters now, not after Nagle's wait.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return fd;
    }
    // Saved before close(), which may change errno.
    reason = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  throw AgwUnreachable{"--agw " + named(address) + ": " + std::strerror(reason)};
}

}  // namespace

std::optional<AgwAddress> parse_agw_address(const std::string& text) {
  if (!text.empty() && text.size() <= 5 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    if (std::stoi(text) == 0 || std::stoi(text) > 65535) return std::nullopt;
    return AgwAddress{.host = "127.0.0.1", .port = text};
  }
  const std::optional<ListenAddress> split = split_listen_address(text);
  if (!split || std::stoi(split->port) == 0) return std::nullopt;
  return AgwAddress{.host = split->host, .port = split->port};
}

// A constructor that throws never reaches the destructor, so fd_ is closed by hand before each
// throw below.
AgwModem::AgwModem(const AgwAddress& address, const std::string& mycall,
                   std::chrono::milliseconds wait)
    : fd_(connect_to(address)), mycall_(mycall) {
  const std::string where = "--agw " + named(address);
  send(agw_frame('X', 0, mycall, ""));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (!flush()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::close(fd_);
      throw AgwUnreachable{where + ": no answer to registering " + mycall};
    }
    // revents starts at 0, so after an interrupted poll nothing is read and the loop works out the
    // remaining time afresh.
    pollfd p{fd_, static_cast<short>(POLLIN | (wants_to_write() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !receive()) break;
    while (std::optional<AgwFrame> frame = next()) {
      // Other kinds are dropped while waiting; frames behind the answer stay in the reader for
      // later next() calls.
      if (frame->kind != 'X') continue;
      // Acceptance is a single data byte of 1; an 'X' answer with other data counts as a refusal.
      if (frame->data.size() == 1 && frame->data[0] == 1) return;
      ::close(fd_);
      throw AgwUnreachable{where + ": the modem refuses to register " + mycall};
    }
  }
  ::close(fd_);
  throw AgwUnreachable{where + ": the connection ended while registering " + mycall};
}

AgwModem::~AgwModem() {
  if (fd_ >= 0) ::close(fd_);
}

// Only queues the bytes; they leave with a later flush().
bool AgwModem::send(const AgwFrame& frame) {
  if (broken_) return false;
  out_ += encode(frame);
  return true;
}

bool AgwModem::flush() {
  while (!broken_ && !out_.empty()) {
    const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The socket is full for now: the rest stays in out_ for the next flush(), and the
      // connection still counts as good.
      if (errno == EAGAIN) return true;
      broken_ = true;
      break;
    }
    out_.erase(0, static_cast<std::size_t>(n));
  }
  return !broken_;
}

bool AgwModem::receive() {
  if (broken_) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reader_.add(std::string_view(buffer, static_cast<std::size_t>(n)));
      // A short read suggests the socket is drained; a full buffer may have more behind it, so it
      // reads again.
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // Reached on an error or on 0 bytes, when the modem has closed its side.
    broken_ = true;
    return false;
  }
}

std::optional<AgwFrame> AgwModem::next() {
  if (broken_) return std::nullopt;
  try {
    return reader_.next();
  } catch (const AgwError&) {
    // After a bad length the start of the next frame is unknown, so the whole connection is given
    // up.
    broken_ = true;
    return std::nullopt;
  }
}

void AgwModem::unregister() {
  send(agw_frame('x', 0, mycall_, ""));
  // One attempt, without waiting for the socket or an answer.
  flush();
}

}  // namespace gate

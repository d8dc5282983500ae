/*
 * Drives one visit over a socket: the constructor registers the callsign, connect() sets the to_
 * that later frames carry, and the reading calls pump take_some() until their condition holds.
 * What came is kept in got_, connected_ and disconnected_, which are never reset, so an object
 * serves a single link.
 */
#include "tests/air/agw_user.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace air {

using Clock = std::chrono::steady_clock;

AgwUser::AgwUser(int agw_port, const std::string& call) : call_(call) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(agw_port));
  // No destructor runs when a constructor throws, so the socket is closed by hand first.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot reach the user's modem");
  }
  send('X');
}

AgwUser::~AgwUser() { ::close(fd_); }

void AgwUser::send(char kind, const std::string& data) {
  const std::string bytes =
      gate::encode(gate::agw_frame(kind, 0, call_, kind == 'X' ? "" : to_, data));
  if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("the user's modem went away");
  }
}

bool AgwUser::connect(const std::string& to, std::chrono::seconds most) {
  to_ = to;
  send('C');
  const Clock::time_point deadline = Clock::now() + most;
  while (!connected_ && !disconnected_ && take_some(deadline)) {
  }
  return connected_;
}

void AgwUser::type(const std::string& line) { send('D', line + "\r"); }

bool AgwUser::read_to_disconnect(std::chrono::seconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  while (!disconnected_ && take_some(deadline)) {
  }
  return disconnected_;
}

bool AgwUser::read_until(const std::string& text, std::chrono::seconds most) {
  const Clock::time_point deadline = Clock::now() + most;
  // All of got_ is searched, so text that came earlier counts at once and text split over two
  // frames is still found.
  while (got_.find(text) == std::string::npos && !disconnected_ && take_some(deadline)) {
  }
  // Searched again, as the text may have come in the same batch as the disconnect that ended the
  // loop.
  return got_.find(text) != std::string::npos;
}

bool AgwUser::take_some(Clock::time_point deadline) {
  bool took = false;
  while (std::optional<gate::AgwFrame> frame = reader_.next()) {
    if (frame->kind == 'C') connected_ = true;
    if (frame->kind == 'd') disconnected_ = true;
    if (frame->kind == 'D') got_ += frame->data;
    took = true;
  }
  // Tested once the reader is drained, so data that came along with the 'd' is already in got_.
  if (disconnected_) return false;
  // The caller looks at what came before anything more is waited for.
  if (took) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // A wait that runs out gives true; the next call then finds no time left and gives false.
  if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return true;
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  reader_.add(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

}  // namespace air

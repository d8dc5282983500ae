#include "gate/orderly_close.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gate {

namespace {

int poll_timeout(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

enum class Dropped { more, ended };

// Not a socket (input on a pipe of its own): one read, which poll found
// would not wait.
Dropped drop_from_file(int fd) {
  char buffer[16384];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN)) ? Dropped::more
                                                                     : Dropped::ended;
}

// Reads what is there without waiting (a little at a time, so that a user
// who floods cannot keep it reading); `ended` once the other side has ended
// its sending or the connection failed.
Dropped drop_what_came(int fd) {
  char buffer[16384];
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Dropped::more;
    if (got < 0 && errno == ENOTSOCK) return drop_from_file(fd);
    return Dropped::ended;
  }
  return Dropped::more;
}

}  // namespace

bool shut_sending(int fd) { return ::shutdown(fd, SHUT_WR) == 0; }

void drop_input(int fd, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, poll_timeout(until));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if ((p.revents & POLLNVAL) != 0) return;
    if (drop_what_came(fd) == Dropped::ended) return;
    if (Clock::now() >= until) return;
  }
}

Closing::~Closing() {
  for (const Connection& c : closing_) ::close(c.fd);
}

void Closing::add(int fd) {
  if (!shut_sending(fd)) {
    ::close(fd);
    return;
  }
  if (closing_.size() >= kMostClosing) {
    ::close(closing_.front().fd);
    closing_.erase(closing_.begin());
  }
  closing_.push_back({fd, Clock::now() + kLingerTime});
}

void Closing::watch(std::vector<pollfd>& fds) const {
  for (const Connection& c : closing_) fds.push_back({c.fd, POLLIN, 0});
}

void Closing::serve(const std::vector<pollfd>& fds, std::size_t from) {
  const Clock::time_point now = Clock::now();
  std::vector<Connection> left;
  for (std::size_t i = 0; i < closing_.size(); ++i) {
    const Connection& c = closing_[i];
    const std::size_t at = from + i;
    const bool came = at < fds.size() && fds[at].fd == c.fd && fds[at].revents != 0;
    if ((came && drop_what_came(c.fd) == Dropped::ended) || now >= c.until) {
      ::close(c.fd);
    } else {
      left.push_back(c);
    }
  }
  closing_ = std::move(left);
}

void Closing::close_copies() {
  for (const Connection& c : closing_) ::close(c.fd);
  closing_.clear();
}

int Closing::timeout() const {
  if (closing_.empty()) return -1;
  // The oldest is first and its time is up first.
  return poll_timeout(closing_.front().until);
}

}  // namespace gate

#include "gate/run_queue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gate {

namespace {

using Clock = std::chrono::steady_clock;

// One message each way: the child asks ('R') and is done or gives up
// ('D'); the parent says it must wait behind `count` ('Q') or that it is
// its turn ('G'). Each names the request it is about, so that an answer to
// a request given up is known for stale.
struct Message {
  char kind = 0;
  std::uint32_t request = 0;
  std::uint32_t count = 0;
};
constexpr std::size_t kMessageSize = 9;

bool put(int fd, const Message& message) {
  char bytes[kMessageSize];
  bytes[0] = message.kind;
  std::memcpy(bytes + 1, &message.request, 4);
  std::memcpy(bytes + 5, &message.count, 4);
  for (;;) {
    const ssize_t n = ::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof bytes);
  }
}

// Nothing when none is there (EAGAIN); kind 0 once the other side is gone.
std::optional<Message> get(int fd) {
  char bytes[kMessageSize];
  for (;;) {
    const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    Message message;
    if (n != static_cast<ssize_t>(sizeof bytes)) return message;
    message.kind = bytes[0];
    std::memcpy(&message.request, bytes + 1, 4);
    std::memcpy(&message.count, bytes + 5, 4);
    return message;
  }
}

}  // namespace

RunQueue::~RunQueue() {
  for (const Seat& seat : seats_) ::close(seat.fd);
}

int RunQueue::seat() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  seats_.push_back(Seat{pair[0], std::nullopt});
  return pair[1];
}

void RunQueue::close_all() {
  for (const Seat& seat : seats_) ::close(seat.fd);
  seats_.clear();
  waiting_.clear();
  holder_ = -1;
}

void RunQueue::watch(std::vector<pollfd>& fds) const {
  for (const Seat& seat : seats_) fds.push_back({seat.fd, POLLIN, 0});
}

void RunQueue::serve(const std::vector<pollfd>& fds, std::size_t from) {
  // Backwards, so that a seat dropped leaves the indexes before it alone.
  for (std::size_t i = seats_.size(); i-- > 0;) {
    if (from + i >= fds.size() || fds[from + i].fd != seats_[i].fd) continue;
    if ((fds[from + i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    if (!take(seats_[i])) drop(i);
  }
  hand_out();
}

bool RunQueue::take(Seat& seat) {
  while (const std::optional<Message> message = get(seat.fd)) {
    if (message->kind == 'R') {
      // A seat asks once at a time; a new request stands for the old one.
      std::erase(waiting_, seat.fd);
      seat.asked = message->request;
      const std::size_t ahead = waiting_.size() + (holder_ >= 0 ? 1 : 0);
      if (ahead > 0)
        put(seat.fd, Message{'Q', message->request, static_cast<std::uint32_t>(ahead)});
      waiting_.push_back(seat.fd);
    } else if (message->kind == 'D') {
      if (seat.asked != message->request) continue;  // stale
      seat.asked.reset();
      if (holder_ == seat.fd) {
        holder_ = -1;
      } else {
        std::erase(waiting_, seat.fd);
      }
    } else {
      return false;  // gone, or not one of ours
    }
  }
  return true;
}

// Its place and its turn go with it.
void RunQueue::drop(std::size_t index) {
  const int fd = seats_[index].fd;
  std::erase(waiting_, fd);
  if (holder_ == fd) holder_ = -1;
  ::close(fd);
  seats_.erase(seats_.begin() + static_cast<std::ptrdiff_t>(index));
}

void RunQueue::hand_out() {
  while (holder_ < 0 && !waiting_.empty()) {
    const int next = waiting_.front();
    waiting_.pop_front();
    const auto seat = std::find_if(seats_.begin(), seats_.end(),
                                   [&](const Seat& each) { return each.fd == next; });
    if (seat == seats_.end() || !seat->asked) continue;
    // A seat that cannot be told is dropped at its next poll.
    if (put(next, Message{'G', *seat->asked, 0})) holder_ = next;
  }
}

QueueSeat::QueueSeat(int fd, const Log& log) : fd_(fd), log_(&log) {}

QueueSeat::~QueueSeat() {
  if (fd_ >= 0) ::close(fd_);
}

bool QueueSeat::send(char kind) {
  if (fd_ < 0) return false;
  if (put(fd_, Message{kind, request_, 0})) return true;
  lose_queue();
  return false;
}

void QueueSeat::lose_queue() {
  ::close(fd_);
  fd_ = -1;
}

bool QueueSeat::wait(Clock::time_point deadline) {
  if (fd_ < 0) return true;
  ++request_;
  if (!send('R')) return true;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    const int n = left.count() <= 0
                      ? 0
                      : ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Given up: the place goes, and a turn that came meanwhile with it.
      send('D');
      return false;
    }
    while (const std::optional<Message> message = get(fd_)) {
      if (message->kind == 0) {
        lose_queue();
        return true;
      }
      if (message->request != request_) continue;  // for a request given up
      if (message->kind == 'Q') {
        if (log_ != nullptr)
          log_->line(who_ + " waits for the box, " + std::to_string(message->count) + " ahead");
      } else if (message->kind == 'G') {
        return true;
      }
    }
  }
}

void QueueSeat::done() {
  if (fd_ >= 0) send('D');
}

}  // namespace gate

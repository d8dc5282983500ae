#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <vector>

// The end of a connection as the user's side should see it: all that was
// sent, then an orderly end of stream. A socket closed while input of the
// user is still unread is reset by the kernel, and the client may then drop
// what it was sent (the busy line of a node that sends its callsign first);
// so the sending side is shut first, and what the user still sends is read
// and dropped for a while before the close.

namespace gate {

using Clock = std::chrono::steady_clock;

// How long the user's input is read and dropped after the sending side is
// shut, at most.
inline constexpr std::chrono::seconds kLingerTime{1};

// Shuts fd for sending; false when it is no socket that can be shut so (a
// pipe, or an AX.25 socket, whose close itself ends the link in order).
bool shut_sending(int fd);

// Reads and drops what comes on fd until the other side ends its sending,
// the input fails, or `until`.
void drop_input(int fd, Clock::time_point until);

// The listener's connections being closed so, side by side in its one loop:
// turning one user away never holds up the next.
class Closing {
 public:
  Closing() = default;
  ~Closing();
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;

  // Takes fd over: shuts it for sending and closes it when the other side
  // ends or kLingerTime has passed. Beyond kMostClosing at once the oldest
  // is closed at once.
  void add(int fd);
  // Puts one pollfd for each connection at the end of `fds`.
  void watch(std::vector<pollfd>& fds) const;
  // After the poll of `fds`, whose connections start at `from`: drops what
  // came, closes those that ended or whose time is up.
  void serve(const std::vector<pollfd>& fds, std::size_t from);
  // Milliseconds until the first one's time is up, for poll; -1 with none.
  int timeout() const;
  bool empty() const { return closing_.empty(); }
  // In a child forked meanwhile: closes its copies of the connections, which
  // the parent goes on closing in order.
  void close_copies();

 private:
  static constexpr std::size_t kMostClosing = 64;
  struct Connection {
    int fd;
    Clock::time_point until;
  };
  std::vector<Connection> closing_;
};

}  // namespace gate

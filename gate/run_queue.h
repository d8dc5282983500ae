#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "gate/log.h"

// The turns of one gate's connections at the box, in the order they asked.
// The drive lock alone wakes every waiter when it goes and lets one of them
// win, so a user who asked first may wait behind all who came after. With
// --listen and --agw the connections are children of one process, which
// keeps the queue: each child holds a seat (its end of a socket pair), asks
// for its turn before it takes the drive lock, and says when it is done
// once the lock is let go. One connection has the turn at a time, so the
// gate's own connections never race each other for the lock; the lock
// still keeps out everyone else (mbxstore, dosrun, another gate).
//
// A connection that ends, however, gives up its place and its turn with
// its seat. A connection whose gate has no queue (one a node started
// alone), or whose queue is gone, goes straight to the lock.

namespace gate {

// The parent's side.
class RunQueue {
 public:
  RunQueue() = default;
  ~RunQueue();
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  // A new seat, before the fork: the child's end, which the child keeps and
  // the parent closes once forked; -1 when none could be made (the
  // connection then goes without).
  int seat();
  // Closes the parent's ends of the seats: in a child forked meanwhile, and
  // when the parent serves no more, so that a connection still at work goes
  // straight to the lock.
  void close_all();
  // Puts one pollfd for each seat at the end of `fds`.
  void watch(std::vector<pollfd>& fds) const;
  // After the poll of `fds`, whose seats start at `from`: takes the
  // requests, drops the seats whose connection ended, hands out the turn.
  void serve(const std::vector<pollfd>& fds, std::size_t from);

 private:
  struct Seat {
    int fd;
    std::optional<std::uint32_t> asked;  // the number of the request that waits
  };
  // False once the seat's connection is gone.
  bool take(Seat& seat);
  void drop(std::size_t index);
  void hand_out();

  std::vector<Seat> seats_;
  std::deque<int> waiting_;  // fds, in the order they asked
  int holder_ = -1;          // the fd of the seat whose turn it is
};

// The child's side: one connection's seat.
class QueueSeat {
 public:
  // No queue: every turn comes at once.
  QueueSeat() = default;
  // fd: the seat, or -1 for a gate without a queue. Says on log when a turn
  // has to wait, so that the sysop sees users queue.
  QueueSeat(int fd, const Log& log);
  ~QueueSeat();
  QueueSeat(const QueueSeat&) = delete;
  QueueSeat& operator=(const QueueSeat&) = delete;

  // Who asks, for the log line ("PA3ABC", or "-" before the callsign).
  void name(std::string who) { who_ = std::move(who); }
  // Waits for the turn until the deadline; false when it did not come. With
  // no queue (or none left) it is the turn at once.
  bool wait(std::chrono::steady_clock::time_point deadline);
  // The turn, or the place in the queue, goes to the next.
  void done();

 private:
  bool send(char kind);
  void lose_queue();

  int fd_ = -1;
  const Log* log_ = nullptr;
  std::string who_ = "-";
  std::uint32_t request_ = 0;
};

// A turn at the box, given back when it goes.
class Turn {
 public:
  explicit Turn(QueueSeat& seat) : seat_(seat) {}
  ~Turn() {
    if (held_) seat_.done();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool wait(std::chrono::steady_clock::time_point deadline) {
    held_ = seat_.wait(deadline);
    return held_;
  }

 private:
  QueueSeat& seat_;
  bool held_ = false;
};

}  // namespace gate

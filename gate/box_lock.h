#pragma once

#include <chrono>
#include <vector>

#include "dos/posix/drive_lock.h"
#include "gate/box_session.h"
#include "gate/run_queue.h"

// The box to one connection alone: its turn in the gate's queue first,
// then the drive lock, which keeps out everyone beyond the gate. Given back
// in the other order, so that the next in the queue finds the lock free.

namespace gate {

class BoxLock {
 public:
  explicit BoxLock(QueueSeat& seat) : turn_(seat) {}

  // False when the turn or the lock did not come by the deadline. Throws
  // dos::SessionError as DriveLock::lock does.
  bool take(const BoxSession& box, std::chrono::steady_clock::time_point deadline) {
    return turn_.wait(deadline) && lock_.lock(box.folders, deadline);
  }
  // For the programs run under it.
  std::vector<int> descriptors() const { return lock_.descriptors(); }

 private:
  Turn turn_;  // before the lock: given back after it
  dos::DriveLock lock_;
};

}  // namespace gate

#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/session.h"

// One program tree at a time over a drive folder. DOS runs one program at a
// time and the programs count on it (a listing rewritten while another run
// reads it); on this host any number may start at once, so a run holds an
// exclusive flock on each folder it works in for as long as it works there.
// No file is made in the folder: the lock is on a descriptor of the folder.
//
// Only a lock nobody else can take is worth waiting for: anyone who can open
// a folder can flock it, and hold it for ever. So a run shares a lock on each
// folder above its own that others may not open (its "guard"), which keeps
// out a run on a drive that holds this one (their views of the files
// overlap) while runs on two boxes below one guard never wait for each
// other; folders others may open are never locked for what lies below them.
// A drive folder others may open (a private session's "/") is locked at the
// drive's current directory instead, the box the program starts in.
//
// Programs started by a holder (the interpreter started by mbxread, the
// program dosrun starts) get the holder's descriptors and lock those again,
// which succeeds at once: a lock is shared by everyone with the same open
// descriptor. The holder tells them which descriptors those are (PKTBX_LOCKS,
// see child_environment), so that they need not look through all they have.
// A script or a service holds the lock across several runs the same way: it
// opens and flocks the folder itself and lets its children inherit the
// descriptor (util-linux `flock FOLDER command` does just that); such a
// descriptor is found among the inherited ones.

namespace dos {

// What a start learnt of the folders on the way to its drive folders, so
// that the lock does not look again at those lock_folders looked at moments
// before. Kept for one start only: a folder's mode may change later.
class FolderLooks {
 public:
  // The mode of a path as lstat gives it; nothing when it cannot be looked at.
  std::optional<unsigned> mode(const std::string& path);

 private:
  std::vector<std::pair<std::string, std::optional<unsigned>>> seen_;
};

class DriveLock {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  DriveLock() = default;
  // passed: descriptors the program that started this one says hold its
  // lock (PKTBX_LOCKS); each is taken for a folder only when it is an
  // inherited descriptor of that very folder.
  explicit DriveLock(std::vector<int> passed) : passed_(std::move(passed)) {}
  ~DriveLock() { release(); }
  DriveLock(DriveLock&& other) noexcept;
  DriveLock& operator=(DriveLock&& other) noexcept;
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

  // Locks every folder, after releasing what this lock held. Folders that are
  // one on the host (the same device and inode) are locked once, all in
  // ascending (device, inode) order, so that two runs never wait on each
  // other. A passed descriptor on a folder is locked in place of a new one;
  // so is any other inherited one (without close-on-exec) when the folder is
  // locked already, as it may be by whoever started this program. Without a
  // deadline it waits as long as another run holds a folder; with one it
  // gives up then, holds nothing and returns false. A folder that is not there is left out: there
  // is nothing in it to guard, and loading the session reports it. Throws SessionError when a
  // folder cannot be opened or locked otherwise.
  //
  // A process that locks a folder again while it holds it on a descriptor of
  // its own (not inherited) waits for itself: lock once, or release first.
  // Each folder is locked exclusively and every guarded folder above it
  // (guarded_ancestors) shared.
  // looks: what this start looked at already, or nothing to look anew.
  bool lock(const std::vector<std::string>& folders,
            std::optional<Deadline> deadline = std::nullopt, FolderLooks* looks = nullptr);
  // The folder whose lock the last lock() gave up waiting for.
  const std::string& busy_folder() const { return busy_; }
  // Lets go of every folder: closes the descriptors it opened (ending their
  // lock once no child holds them any more) and leaves inherited ones alone,
  // as they are the caller's lock.
  void release();

  // The descriptors that hold the lock, to pass on to the programs started
  // under it, kept open in the child at the same number.
  std::vector<int> descriptors() const;

 private:
  struct Held {
    int fd;
    bool opened;  // by this lock, so it closes it
  };
  std::vector<int> passed_;
  std::vector<Held> held_;
  std::string busy_;
};

// Locks `folders` and runs `work` under the lock, with the folders locked.
// Work finds what it needs locked only once it holds the lock (the session
// may change before): it returns nothing when it is done, or the folders it
// needs instead, which are then locked in place of those and work runs again.
using LockedWork =
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& locked)>;
void lock_and_run(DriveLock& lock, std::vector<std::string> folders, const LockedWork& work,
                  FolderLooks* looks = nullptr);

// What a run on the session locks, once each: the host folder of each
// drive, or of its current directory where others may open the drive folder.
std::vector<std::string> lock_folders(const Session& session, FolderLooks* looks = nullptr);

// Whether a user other than the owner (and root) may open the folder: every
// folder on its real path lets others search it and it lets them read it.
bool others_may_open(const std::string& folder, FolderLooks* looks = nullptr);
// The folders above `folder`, nearest first, up to the last one that others
// may not open.
std::vector<std::string> guarded_ancestors(const std::string& folder, FolderLooks* looks = nullptr);

// Whether the descriptors passed by the program that started this one
// (PKTBX_LOCKS) are all inherited folder descriptors that can hold a lock:
// the program then runs under that lock and takes none of its own, as its
// view of the drives is its parent's. Asked at the start of the program,
// before it opens a descriptor of its own, so that every descriptor it has
// is an inherited one.
bool runs_under_parent_lock(const std::vector<int>& passed);

}  // namespace dos

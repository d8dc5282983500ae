#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/session.h"
#include "gate/box_session.h"
#include "store/box.h"
#include "store/directory.h"

// What the box holds, as mbxstore reads it: the entries of pkthost.dms,
// numbered as the list builder numbers them, and the numbers of the mail
// store's files. Read under the drive lock, as the programs read the box,
// so that a change of mbxstore is seen whole or not at all.

namespace gate {

struct BoxView {
  std::vector<store::Entry> entries;  // ascending by number
  std::set<unsigned long> files;      // message numbers with a file

  // The entry of a number, when the directory has one.
  const store::Entry* entry(unsigned long number) const;
  // The highest number of an entry with a file; 0 for none.
  unsigned long highest() const;
};

// What tells the box unchanged since a view of it was read: the folder's
// identity, and the identity, size and times of its mail folder and
// pkthost.dms, each taken before it was read. mbxstore changes the box only
// through these two (a message file added or removed moves the mail
// folder's times, a record the directory's), under the lock the view is
// read under. Whole when both were there.
struct BoxStamp {
  std::string key;  // gate/change_key.h
  bool whole = true;
  bool operator==(const BoxStamp&) const = default;
};

struct ViewOutcome {
  enum class Kind : std::uint8_t { view, busy, failed };
  Kind kind = Kind::failed;
  BoxView view;
  std::string why;  // for the log, when it failed
  // Of a view: where it was read, and the stamp of the box then.
  store::BoxPaths paths;
  BoxStamp stamp;
};

// The box's host folder: that of the --cd folder, where mbxlist finds its
// mail store and pkthost.dms.
std::string box_folder(const BoxSession& box);
// The same of the session the box's state was made from.
std::string box_folder(const dos::Session& session);

// The view, when the lock comes within lock_wait. Straight to the lock, not
// through the gate's queue of turns: a view is read in less time than a
// turn takes to pass through the listening process, and it keeps no user
// waiting behind it for long.
ViewOutcome read_box_view(const BoxSession& box, std::chrono::milliseconds lock_wait);
// The view, read under the lock the caller holds.
ViewOutcome view_of(const BoxSession& box);
// Whether the box is still as a view with these paths and stamp found it, under the lock the caller
// holds: three stats instead of reading both folders and the directory.
// Change times here may be as coarse as the kernel's tick, so that a change
// in the same tick as the stamp could go unseen: fit for what a stale view
// costs little (the mark of what is new), never for what a user may read.
bool unchanged(const BoxSession& box, const store::BoxPaths& paths, const BoxStamp& stamp);

}  // namespace gate

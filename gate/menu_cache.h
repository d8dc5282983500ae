#pragma once

#include <optional>
#include <string>

#include "gate/box_session.h"

// The menu of the last mbxlist run on the box, kept with everything it was
// made from, so that asking for it again with nothing changed costs no run
// and no wait for the drive lock. mbxlist makes the menu from the box's
// pkt_bx.cfg and pkthost.dms, the names in its mail folder, the names that
// DOS can find in the box folder, the session it starts in and the program
// and interpreter themselves; the record holds all of that (the two files'
// whole text, the names, the identity of everything else) and the menu, so
// that the menu sent is the one a run would make now, byte for byte.
//
// The records live in pktbx-menus-UID (mode 0700, this user's alone) below
// $CACHE_DIRECTORY or else $TMPDIR, one a box folder, written over under a
// flock; a record that cannot be read or trusted is simply no record, and
// then the program runs.

namespace gate {

class MenuCache {
 public:
  // box: the gate's session; programs: the folder of mbxlist and the
  // interpreter.
  MenuCache(const BoxSession& box, std::string programs);

  // What the menu depends on, as it stands now; nothing when it cannot be
  // told for sure (a file that cannot be read, a link among the names).
  std::optional<std::string> inputs() const;

  // The menu of the last run that succeeded, when what it depends on was
  // `now` then too; else nothing.
  std::optional<std::string> kept(const std::string& now) const;

  // After a run that succeeded, still under its lock: keeps its menu as the
  // one for `before`, what the menu depended on before the run. A change
  // since then (mbxstore's while the run waited for the lock, one by hand
  // during the run) may be in the menu, but no box ever matches `before`
  // again: every change to a file moves its change time and every change
  // to a folder its names. So the menu is only ever sent for the box it
  // was made from, and the next ask after such a change runs mbxlist.
  void keep(const std::string& before, const std::string& menu) const;

 private:
  std::string state_;
  std::string programs_;
  std::string folder_;  // the host folder of --cd; empty when the session names none
};

}  // namespace gate

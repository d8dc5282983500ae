#pragma once

#include <optional>
#include <string>

#include "store/box.h"

// Whether a user of the host can serve a box: enter it, read every file
// mbxlist and mbxread read, write their outputs (pkthost.txt and temp.txt
// in the output directory, lijst.sqf and pkthost.dms in the box) and open
// the drive folder for its lock. Told from the files' owners and modes, as
// the kernel grants access (ACLs are not looked at).

namespace store {

// The first thing that stops the user, as one line; nothing when none
// does. The user is a name or, without one, the box folder's owner.
// Throws Failure for a user the host does not know.
std::optional<std::string> what_stops_user(const BoxPaths& paths,
                                           const std::optional<std::string>& user,
                                           const std::optional<std::string>& drive_c);

}  // namespace store

#pragma once

#include "dos/dos.h"

// The main of a DOS program on this host.

namespace dos {

// The session PKTBX_SESSION names (set and not empty; it must hold a state
// file) or a private one, the lock of its drive folders (DriveLock, held to
// the end), the POSIX platform at the depth PKTBX_DEPTH gives, the program
// on a Dos, then finish(). Returns the exit status: 0, or 1 with one line on
// standard error when the session cannot be loaded or saved, or a failure
// escapes the program.
int posix_main(int argc, char** argv, void (*program)(Dos&));

}  // namespace dos

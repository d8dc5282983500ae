#pragma once

#include "dos/dos.h"

namespace list {

// One run of the list builder on a DOS: the screen, the configuration, the
// mail directory scan, the host's message directory and the menu file; every
// failure ends in the error trap. Never throws.
void run(dos::Dos& dos);

}  // namespace list

#pragma once

#include <cstdint>

#include "dos/dos.h"

// The main of a DOS program on DOS itself.

namespace realmode {

// Ends at once, with one line and exit status 0, on a machine without a
// coprocessor; otherwise runs the program on a Dos and finish()es it.
// Returns the exit status.
int run_program(std::uint16_t psp, void (*program)(dos::Dos&));

}  // namespace realmode

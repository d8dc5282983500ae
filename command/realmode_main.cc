/*
 * Gives startup code a C-linkage entry that runs the interpreter in real mode.
 */
#include <cstdint>

#include "command/interpreter.h"
#include "dos/realmode/program.h"

extern "C" int pktbx_start(std::uint16_t psp) { return realmode::run_program(psp, command::run); }

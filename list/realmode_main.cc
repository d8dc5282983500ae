/*
 * Runs the list builder in real mode, entered through a C-linkage function.
 */
#include <cstdint>

#include "dos/realmode/program.h"
#include "list/mbxlist.h"

extern "C" int pktbx_start(std::uint16_t psp) { return realmode::run_program(psp, list::run); }

/*
 * Runs the message reader through the real-mode layer, handing on pktbx_start's psp argument.
 */
#include <cstdint>

#include "dos/realmode/program.h"
#include "reader/mbxread.h"

extern "C" int pktbx_start(std::uint16_t psp) { return realmode::run_program(psp, reader::run); }

/*
 * Brings a program up on DOS: run_program checks for a coprocessor, runs the static constructors,
 * sets the memory reserve aside, and only then makes the Dos that the program works on and
 * finishes.
 */
#include "dos/realmode/program.h"

#include "dos/realmode/bios.h"
#include "dos/realmode/heap.h"

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace realmode {

namespace {

// FNINIT clears the status word of a coprocessor that is there; without one
// nothing writes it.
bool has_coprocessor() {
  // The low byte starts as 0x5A, not zero, so a status that was never written cannot pass for a
  // cleared one.
  volatile std::uint16_t status = 0x5A5A;
  asm volatile("fninit\n\tfnstsw %0" : "=m"(status));
  return (status & 0xFF) == 0;
}

void say(const char* line, std::size_t n) {
  Registers r;
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = static_cast<std::uint32_t>(n);
  r.dx = reinterpret_cast<std::uintptr_t>(line);
  dos_call(r);
}

}  // namespace

int run_program(std::uint16_t psp, void (*program)(dos::Dos&)) {
  if (!has_coprocessor()) {
    static constexpr char kLine[] = "This program needs a math coprocessor (387 or later).\r\n";
    say(kLine, sizeof kLine - 1);
    return 0;
  }
  // Nothing else runs these, so they come before any code that relies on constructed statics.
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  keep_reserve();
  dos::Dos dos(psp);
  program(dos);
  dos.finish();
  return 0;
}

}  // namespace realmode

#include "dos/realmode/exec.h"

#include <cstdint>

#include "dos/realmode/bios.h"

// In start.asm, which takes its arguments on the stack.
extern "C" [[gnu::regparm(0)]] int realmode_exec(const char* path, void* block);

namespace realmode {

namespace {

// What function 4B00h reads: the environment (0 for this program's), the
// command tail and two FCBs, as far pointers.
struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;
  std::uint16_t tail_offset;
  std::uint16_t tail_segment;
  std::uint16_t fcb1_offset;
  std::uint16_t fcb1_segment;
  std::uint16_t fcb2_offset;
  std::uint16_t fcb2_segment;
};

std::uint16_t offset_of(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

int exec(const std::string& path, std::string_view tail) {
  // A length byte, at most 126 bytes and the CR.
  char line[128] = {};
  const std::size_t n = tail.size() > 126 ? 126 : tail.size();
  line[0] = static_cast<char>(n);
  for (std::size_t i = 0; i < n; ++i) line[1 + i] = tail[i];
  line[1 + n] = '\r';
  // Blank FCBs: the programs we start take their names from the tail.
  char fcb[2][37] = {};
  for (auto& f : fcb) {
    for (int i = 1; i <= 11; ++i) f[i] = ' ';
  }
  const std::uint16_t segment = data_segment();
  ExecBlock block{0,       offset_of(line),   segment, offset_of(fcb[0]),
                  segment, offset_of(fcb[1]), segment};
  return realmode_exec(path.c_str(), &block);
}

}  // namespace realmode

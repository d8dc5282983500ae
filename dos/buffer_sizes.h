#pragma once

#include <cstddef>

// How many bytes the programs move at a time. Where memory is plenty, enough
// that a message of megabytes takes a dozen system calls, not a hundred; a
// real-mode program has one 64 KiB segment for its data, heap and stack, and
// there a DOS call costs little.

namespace dos {

#if PKTBX_REAL_MODE
// Whether a write started (dos::File::start_write) goes on while the
// program does; where it does not, a second block to fill meanwhile only
// costs memory.
inline constexpr bool kMovesMeanwhile = false;
inline constexpr std::size_t kReadBytes = 2 * 1024;
inline constexpr std::size_t kWriteBytes = 1024;
inline constexpr std::size_t kReaderBlockBytes = 1024;
inline constexpr std::size_t kListingPieceBytes = 1024;
#else
inline constexpr bool kMovesMeanwhile = true;
inline constexpr std::size_t kReadBytes = 256 * 1024;
inline constexpr std::size_t kWriteBytes = 128 * 1024;
inline constexpr std::size_t kReaderBlockBytes = 256 * 1024;
inline constexpr std::size_t kListingPieceBytes = 64 * 1024;
#endif

}  // namespace dos

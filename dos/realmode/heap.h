#pragma once

#include <cstddef>

// The heap of a real-mode program: what lies between its static data and
// its stack, in the one data segment. A request it cannot meet goes to
// out_of_memory(), which does not return.

namespace realmode {

// Keeps this much below the top of the segment for the stack.
constexpr std::size_t kStackBytes = 8192;

void* allocate(std::size_t n);
void release(void* block);
// Bytes in the biggest block a request could get now.
std::size_t largest_free();

// Sets memory aside for out_of_memory() to give back before it fails.
void keep_reserve();
[[noreturn]] void out_of_memory();
// The end of a program whose failure reached no attempt(): one line on
// standard error and exit status 1.
[[noreturn]] void end_untrapped();
// A library routine was used outside what it allows: a fault of ours.
[[noreturn]] void internal_failure();

}  // namespace realmode

/*
 * Hands out memory from a single free list that covers the space between the static data and the
 * stack. The first call to heap() makes that space one free block; allocate() then takes the first
 * block that fits and splits it if enough is left over, and release() puts a block back in address
 * order and merges it with its neighbours. A request that finds no block ends in out_of_memory().
 */
#include "dos/realmode/heap.h"

#include <cstdint>

extern "C" char __bss_end[];

namespace realmode {

namespace {

// Every block starts with its size, header included; a free one also links
// to the next free one, in address order, so that neighbours merge.
struct Block {
  std::size_t size;
  Block* next;
};

constexpr std::size_t kHeader = sizeof(std::size_t);
constexpr std::size_t kSegmentTop = 0x10000;

struct Heap {
  Block* free = nullptr;
  bool ready = false;
};

// The one heap of the program: the segment has room for no other.
Heap& heap() {
  static Heap h;
  if (!h.ready) {
    // Rounds up to a multiple of 4, so 0x1235 becomes 0x1238. Block sizes are multiples of 4 too,
    // which keeps every later header aligned.
    const auto start = (reinterpret_cast<std::uintptr_t>(__bss_end) + 3) & ~std::uintptr_t{3};
    auto* block = reinterpret_cast<Block*>(start);
    block->size = kSegmentTop - kStackBytes - start;
    block->next = nullptr;
    h.free = block;
    h.ready = true;
  }
  return h;
}

}  // namespace

void* allocate(std::size_t n) {
  // Refused before the sum below, which a huge n would wrap round to a small size.
  if (n > kSegmentTop) out_of_memory();
  const std::size_t need = (n + kHeader + 3) & ~std::size_t{3};
  // A block must have room for the link that release() writes into it. With 4-byte pointers, a
  // request for 10 bytes takes 16, and one for 0 takes 8 rather than 4.
  const std::size_t wanted = need < sizeof(Block) ? sizeof(Block) : need;
  Heap& h = heap();
  for (Block** link = &h.free; *link != nullptr; link = &(*link)->next) {
    Block* block = *link;
    if (block->size < wanted) continue;
    // A remainder too small to be of use stays with the block, whose size still counts it, so
    // release() gets it back.
    if (block->size - wanted >= sizeof(Block) + 4) {
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + wanted);
      rest->size = block->size - wanted;
      rest->next = block->next;
      block->size = wanted;
      *link = rest;
    } else {
      *link = block->next;
    }
    return reinterpret_cast<char*>(block) + kHeader;
  }
  out_of_memory();
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = reinterpret_cast<Block*>(static_cast<char*>(pointer) - kHeader);
  Heap& h = heap();
  Block** link = &h.free;
  Block* before = nullptr;
  while (*link != nullptr && *link < block) {
    before = *link;
    link = &(*link)->next;
  }
  block->next = *link;
  *link = block;
  const auto end = [](Block* b) { return reinterpret_cast<char*>(b) + b->size; };
  // The block after is joined first, so that the block before then takes in the grown size:
  // filling a gap between two free blocks leaves one.
  if (block->next != nullptr && end(block) == reinterpret_cast<char*>(block->next)) {
    block->size += block->next->size;
    block->next = block->next->next;
  }
  if (before != nullptr && end(before) == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->next = block->next;
  }
}

std::size_t largest_free() {
  std::size_t most = 0;
  for (Block* b = heap().free; b != nullptr; b = b->next) {
    if (b->size > most) most = b->size;
  }
  return most > kHeader ? most - kHeader : 0;
}

}  // namespace realmode

// The trap of a program without exceptions: fail() jumps back to the
// innermost attempt(). It is the one place that state lives outside the
// program's objects, as the jump has to find it from anywhere.

#include "dos/trap.h"

#include "dos/realmode/bios.h"
#include "dos/realmode/heap.h"

namespace dos {

TrapFrame*& innermost_trap() {
  static TrapFrame* frame = nullptr;
  return frame;
}

OnFault*& newest_on_fault() {
  static OnFault* newest = nullptr;
  return newest;
}

OnFault::OnFault(void (*action)(void*), void* object)
    : action_(action), object_(object), outer_(newest_on_fault()) {
  newest_on_fault() = this;
}

OnFault::~OnFault() {
  // Objects mostly go in the reverse order of their making, but not always.
  for (OnFault** link = &newest_on_fault(); *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      return;
    }
  }
}

void fail(const Fault& fault) {
  TrapFrame* frame = innermost_trap();
  if (frame == nullptr) realmode::end_untrapped();
  // Each is taken off before it acts, so that one that fails in its turn is
  // not run again.
  while (newest_on_fault() != frame->on_faults && newest_on_fault() != nullptr) {
    OnFault* skipped = newest_on_fault();
    newest_on_fault() = skipped->outer_;
    skipped->action_(skipped->object_);
  }
  frame->fault = fault;
  __builtin_longjmp(frame->jump, 1);
}

}  // namespace dos

namespace realmode {

namespace {

// Kept back from the start, so that the handler of an exhausted heap has
// room to report it: what the failed step held is never given back.
constexpr std::size_t kReserveBytes = 2048;

void*& reserve() {
  static void* block = nullptr;
  return block;
}

}  // namespace

void keep_reserve() { reserve() = allocate(kReserveBytes); }

void out_of_memory() {
  if (reserve() != nullptr) {
    release(reserve());
    reserve() = nullptr;
  }
  dos::fail(dos::Fault{dos::Fault::Kind::memory});
}

void internal_failure() { dos::fail(dos::Fault{dos::Fault::Kind::numbered, 51}); }

void end_untrapped() {
  static constexpr char kLine[] = "PKTBX: a failure that no handler takes\r\n";
  Registers r;
  r.ax = 0x4000;
  r.bx = 2;
  r.cx = sizeof kLine - 1;
  r.dx = reinterpret_cast<std::uintptr_t>(kLine);
  dos_call(r);
  for (;;) {
    Registers end;
    end.ax = 0x4C01;
    dos_call(end);
  }
}

}  // namespace realmode

#pragma once

#include <type_traits>
#include <utility>

#include "dos/error.h"

#if __cpp_exceptions
#include <new>
#endif

// The one way a step fails: fail() ends it, and the innermost attempt() that
// runs it gets the fault. On a host with exceptions the faults travel as the
// exceptions they always were (dos::Error and dos::BadName, dos::Raised,
// std::bad_alloc), so that code that catches those still sees them; a
// program without exceptions jumps back to the attempt instead. There,
// destructors of what the failed step held do not run: a handler must not
// count on getting that memory back.

namespace dos {

// A failure with the error number a program calls it by.
struct Raised {
  int number;
};

struct Fault {
  enum class Kind {
    refusal,   // a DOS service refused: value is the DOS code or kRefusedName
    numbered,  // value is the program's error number
    memory,    // the heap could not meet a request
  };
  Kind kind;
  int value = 0;
};

[[noreturn]] void fail(const Fault& fault);

#if __cpp_exceptions

// What an object does when a fault skips it, where its destructor does not
// run then: on a host with exceptions the destructor does it, and this is
// nothing.
class OnFault {
 public:
  OnFault(void (*)(void*), void*) {}
};

inline void fail(const Fault& fault) {
  switch (fault.kind) {
    case Fault::Kind::refusal:
      if (fault.value == kRefusedName) throw BadName{};
      throw Error{fault.value};
    case Fault::Kind::numbered:
      throw Raised{fault.value};
    case Fault::Kind::memory:
      break;
  }
  throw std::bad_alloc();
}

// Runs the operation; when it fails, the handler gets the fault and gives
// what the operation would have, or fails in its turn.
template <typename Operation, typename Handler>
auto attempt(Operation&& operation, Handler&& handler) -> decltype(operation()) {
  try {
    return operation();
  } catch (const Failure& failure) {
    return handler(Fault{Fault::Kind::refusal, failure.code});
  } catch (const Raised& raised) {
    return handler(Fault{Fault::Kind::numbered, raised.number});
  } catch (const std::bad_alloc&) {
    return handler(Fault{Fault::Kind::memory});
  }
}

#else

// What an object does when a fault skips it, where its destructor does not
// run then: fail() runs the action of every one made since the attempt it
// goes to began, the newest first, before it jumps there.
class OnFault {
 public:
  OnFault(void (*action)(void*), void* object);
  ~OnFault();
  OnFault(const OnFault&) = delete;
  OnFault& operator=(const OnFault&) = delete;

 private:
  friend void fail(const Fault&);
  void (*action_)(void*);
  void* object_;
  OnFault* outer_;
};

// Where a fault jumps to: the innermost attempt() of the program.
struct TrapFrame {
  void* jump[5];
  TrapFrame* outer;
  OnFault* on_faults;  // the newest OnFault when the attempt began
  Fault fault;
};

// The frame fail() goes to; null outside every attempt().
TrapFrame*& innermost_trap();
// The newest OnFault alive; null when there is none.
OnFault*& newest_on_fault();

template <typename Operation, typename Handler>
auto attempt(Operation&& operation, Handler&& handler) -> decltype(operation()) {
  TrapFrame frame{{}, innermost_trap(), newest_on_fault(), Fault{Fault::Kind::memory}};
  innermost_trap() = &frame;
  if (__builtin_setjmp(frame.jump) == 0) {
    if constexpr (std::is_void_v<decltype(operation())>) {
      operation();
      innermost_trap() = frame.outer;
      return;
    } else {
      decltype(operation()) result = operation();
      innermost_trap() = frame.outer;
      return result;
    }
  }
  innermost_trap() = frame.outer;
  return handler(frame.fault);
}

#endif

// The DOS code of a refusal; every other fault is passed on.
inline int refusal_code(const Fault& fault) {
  if (fault.kind != Fault::Kind::refusal) fail(fault);
  return fault.value;
}

// Faults of a DOS service.
[[noreturn]] inline void refuse(int dos_code) { fail(Fault{Fault::Kind::refusal, dos_code}); }

}  // namespace dos

#pragma once

// For tests: the error number a step raises on the in-memory machine.

#include <functional>

#include "common/run_error.h"
#include "dos/fake_host.h"

namespace common::testing {

// Runs the step as a program on the machine; the number it raised, or 0.
inline int error_of(dos::MemoryMachine& machine, const std::function<void(dos::Dos&)>& step) {
  int number = 0;
  machine.run([&](dos::Dos& dos) {
    try {
      step(dos);
    } catch (const RunError& e) {
      number = e.number;
    }
  });
  return number;
}

}  // namespace common::testing

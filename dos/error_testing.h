#pragma once

// For tests of the DOS layer: what an operation fails with.

#include <functional>

#include "dos/error.h"

namespace dos {

// The DOS code an operation fails with; 0 when it works.
inline int code_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Error& e) {
    return e.code;
  }
  return 0;
}

}  // namespace dos

#pragma once

#include <cerrno>

// system calls that a signal may interrupt.

namespace util {

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retry(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace util

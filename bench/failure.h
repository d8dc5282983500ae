#pragma once

#include <string>

namespace bench {

// What ends the whole run: a program that failed, a box that could not be
// written, a case whose programs did not do their work.
struct Failure {
  std::string message;
};

}  // namespace bench

#pragma once

#include <string>

// What mbxstore reports: a failure (exit status 1) or a command line it
// cannot make sense of (2), each as the one line after "mbxstore: ".

namespace store {

struct Failure {
  std::string message;
};

struct UsageError {
  std::string message;
};

}  // namespace store

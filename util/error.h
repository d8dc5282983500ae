#pragma once

#include <string>
#include <utility>

// What a tool reports when it cannot go on: one line, without the tool's
// name, and the status it exits with. A tool's main catches it once, says
// "TOOL: message" on standard error and exits with the status; the kinds
// below only name the usual statuses.

namespace util {

struct Error {
  std::string message;
  int status = 1;
};

// A command line the tool cannot make sense of: status 2, as GNU tools do.
inline constexpr int kUsageStatus = 2;

struct UsageError : Error {
  explicit UsageError(std::string message) : Error{std::move(message), kUsageStatus} {}
};

}  // namespace util

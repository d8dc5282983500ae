#pragma once

#include <string>
#include <utility>

#include "util/error.h"

// Where the gate says what it did: one line per connection and one per
// command. Never on descriptor 2 unless asked: a node may have it on the
// user's connection.

namespace gate {

// A log that cannot be opened: status 2.
struct LogError : util::Error {
  explicit LogError(std::string message) : Error{std::move(message), util::kUsageStatus} {}
};

class Log {
 public:
  // target: "syslog" (facility daemon), "stderr", or a file to append to
  // (made 0640 when missing; never a symbolic link). Throws LogError when
  // the file cannot be opened.
  explicit Log(const std::string& target);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // One line; a log that cannot take it loses it, the user is served on.
  void line(const std::string& text) const;

 private:
  enum class Kind { syslog, descriptor };
  Kind kind_;
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace gate

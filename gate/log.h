#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What a log line says of text from outside (what a user typed, the box's
// text): printable ASCII, the rest "?", so that nobody writes into the log
// what is not theirs.
std::string shown(std::string_view text);

// Words joined by `between`, for a log line.
std::string joined(const std::vector<std::string>& words, std::string_view between = " ");

}  // namespace gate

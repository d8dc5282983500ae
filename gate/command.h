#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A line the user typed as a command of the mailbox. Commands are matched
// without regard to case, with the blanks around them left out.

namespace gate {

struct Command {
  enum class Kind : std::uint8_t { read, list, help, bye, empty, unknown, own, news, charset };
  Kind kind = Kind::empty;
  // For read: the words after the command, control bytes removed. The
  // reader answers a bad request itself, so nothing else is checked. For
  // charset: the name, when one was given.
  std::vector<std::string> words;

  bool operator==(const Command&) const = default;
};

Command parse_command(std::string_view line);

}  // namespace gate

#pragma once

#include <optional>
#include <string>

// Where a line for the sysop can go at the start. A node that runs the gate
// from inetd or ax25d hands it the user's connection as standard error too,
// or closes it; a line said only there reaches nobody who can act on it.

namespace gate {

struct StandardError {
  bool closed = false;
  bool connection = false;  // the very file of standard input or output

  // Whether a line on it reaches the sysop.
  bool sysop_reads() const { return !closed && !connection; }
};

// Looks at descriptor 2 as the gate was started with it, before anything
// fills in a closed one.
StandardError look_at_standard_error();

// A bad setting, as "mbxgate: ..." on standard error, and in syslog too
// when standard error does not reach the sysop.
void report_setting(const StandardError& standard_error, const std::string& message);

// Why syslog's socket takes no line, when it does not.
std::optional<std::string> syslog_unreachable();

}  // namespace gate

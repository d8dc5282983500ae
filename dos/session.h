#pragma once

#include <map>
#include <string>
#include <string_view>

#include "dos/screen.h"

// What DOS keeps for all programs of one session: the drive table, the
// current drive, the current directory of every drive and the text screen.
// A session is saved as a small text file (see pktbx(7), "The session").

namespace dos {

struct Session {
  std::map<char, std::string> drives;  // 'C' -> absolute host folder
  char current_drive = 'C';
  // Current directory of each drive, as DOS components joined by '\' with a
  // leading '\' ("\" is the root). Components keep their host spelling.
  std::map<char, std::string> directories;
  Screen screen;

  // The directory of a drive; "\" when none was set.
  std::string directory(char drive) const;
  bool operator==(const Session& other) const;
};

// A session file that cannot be trusted: missing drive table, truncated,
// garbage, or naming a drive folder the host does not have.
struct SessionError {
  std::string message;  // one line: the file and the fault
};

std::string format_session(const Session& session);
// Checks everything in the text; `file` names it in the error.
Session parse_session(std::string_view text, std::string_view file);

// The state to save when this program loaded `base`, now holds `mine`, and
// the file meanwhile holds `theirs`: each part this program changed (the
// current drive, each drive's directory, each drive, the screen) comes from
// `mine`, every other part from `theirs`.
Session merge_sessions(const Session& base, const Session& mine, const Session& theirs);

}  // namespace dos

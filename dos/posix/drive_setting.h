#pragma once

#include <string>
#include <utility>

#include "dos/session.h"
#include "util/error.h"

// The drive table and the current directory as the host tools (dosrun,
// mbxgate) take them from their command line, with the same complaints.

namespace dos {

// One line, naming the setting; a tool exits with status 2 for it.
struct SettingError : util::Error {
  explicit SettingError(std::string message) : Error{std::move(message), util::kUsageStatus} {}
};

struct DriveSetting {
  char drive;          // upper case
  std::string folder;  // as the host resolves it, links followed
};

// "X=HOSTDIR". Throws SettingError when the setting is not of that form or
// names no folder.
DriveSetting parse_drive_setting(const std::string& setting);

// The drive of "X:\PATH", upper-cased. Throws SettingError when the setting
// is not of that form or its drive is not in the session's table.
char drive_of_cd(const Session& session, const std::string& cd);

// The session with "X:\PATH" as its current drive and directory, set
// through DOS as a program would go there: the folder is checked and kept in
// the host's spelling. Throws SettingError as drive_of_cd does, and for a
// folder that is not there or may not be entered. The drive folders are
// checked first (check_drive_folders), a missing one a SessionError that
// names `file`, the session file the table came from.
Session with_cd(Session session, const std::string& cd, const std::string& file = "/cd");

}  // namespace dos

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dos/screen.h"
#include "dos/session.h"
#include "util/error.h"

// dosrun: prepares a DOS session (drives, current directory, screen mode),
// runs one program in it and hands back its exit status; or shows what a
// session holds. A host tool, so it talks to the host directly.

namespace dosrun {

struct Options {
  std::optional<std::string> session;
  std::vector<std::string> drives;  // "X=HOSTDIR", checked when applied
  std::optional<std::string> cd;
  std::optional<std::string> mode;
  bool screen = false;
  bool attrs = false;
  bool where = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> program;  // PROGRAM and its words; empty for none
};

using util::UsageError;

// Throws UsageError.
Options parse_arguments(const std::vector<std::string>& arguments);

// Every row, trailing blanks trimmed, LF-ended; with attrs two lines a row:
// the characters untrimmed and the attributes as upper-case hex pairs.
std::string screen_text(const dos::Screen& screen, bool attrs);
// "C:\BOX" and LF.
std::string where_text(const dos::Session& session);
// What --help prints: the usage, the options and the exit statuses.
std::string help_text();
// "dosrun (pktbx) VERSION" and LF.
std::string version_text();

// The whole tool; returns the exit status.
int main(int argc, char** argv);

}  // namespace dosrun

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/session.h"

// DOS path names: parsing, the checks DOS makes before it asks the disk, and
// the full path against a session's current directories. Pure functions.

namespace dos {

// A full DOS path: a drive and the components below its root, normalised
// (no "." or "..", never above the root).
struct DosPath {
  char drive = 'C';
  std::vector<std::string> components;

  // "C:\BOX\MAIL", upper-cased as DOS shows it.
  std::string text() const;
  bool operator==(const DosPath&) const = default;
};

enum class NameUse {
  file,     // one file or directory: no wildcard anywhere
  pattern,  // a search: wildcards allowed in the last component
};

// The longest full path DOS accepts.
constexpr std::size_t kMaxPath = 129;

// Parses a DOS name (drive letter and colon optional, '\' or '/' separators,
// relative to the drive's current directory unless it starts with a
// separator) and makes it full. Throws BadName for a name DOS refuses:
// a control character, one of "+,:;<=>[]| , a colon anywhere but right after
// a leading drive letter, a wildcard where use is file (or outside the last
// component), two periods in one component, a component "." or ".." followed
// by more, an empty name, or a full path longer than kMaxPath. A drive
// letter without a drive in the table is Error{kInvalidDrive}.
DosPath full_path(const Session& session, std::string_view name, NameUse use);

// The pieces of a path between separators; empty ones (a doubled or
// trailing separator) stand for nothing. For a session's "\BOX\MAIL" with
// '\', or a host path with '/'.
std::vector<std::string> path_pieces(std::string_view path, char separator);

// Splits a component into its 8.3 parts; false when it does not fit 8.3 or
// holds a character DOS does not allow in a name.
bool split_8_3(std::string_view component, std::string& name, std::string& ext);

// DOS wildcard match of an upper-cased 8.3 name against an upper-cased
// pattern component ("*.MES", "??.*", "*"): '*' takes the rest of the name
// or extension, '?' one character or none at the end.
bool matches_pattern(std::string_view pattern, std::string_view name, std::string_view ext);

// The name an output is written under before it takes the place of `name`
// (a file name, or a path whose last component is one): "TEMP.TXT" gives
// "TEMP-TXT.pktbx", "NAME" gives "NAME.pktbx". DOS accepts it as a file name,
// but its extension never fits 8.3, so no search shows it.
std::string temporary_name(std::string_view name);

}  // namespace dos

#include "dos/path.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dos/error.h"
#include "dos/trap.h"

namespace dos {

namespace {

// The colon stands here too, but full_path settles every colon before it consults this list.
// Wildcards and periods are left to check_component.
constexpr std::string_view kRefused = "\"+,:;<=>[]|";
// Neither the blank nor the period is among these, so "a b.txt" and the second period of "a.b.c"
// both make split_8_3 say no.
constexpr std::string_view kAllowedMarks = "!#$%&'()-@^_`{}~";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_wildcard(char c) { return c == '*' || c == '?'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Looked up, not worked out: a listing asks it for every byte of every name.
// A byte DOS allows in a name maps to its upper case, any other to 0.
constexpr std::array<char, 256> kNameByte = [] {
  std::array<char, 256> bytes{};
  for (int c = 0; c < 256; ++c) {
    const bool allowed = c >= 128 || is_ascii_letter(static_cast<char>(c)) ||
                         (c >= '0' && c <= '9') ||
                         kAllowedMarks.find(static_cast<char>(c)) != std::string_view::npos;
    bytes[static_cast<std::size_t>(c)] = allowed ? upper(static_cast<char>(c)) : '\0';
  }
  return bytes;
}();

// A part of a name upper-cased into `out`, which has room for `most`; false
// for one too long or with a byte DOS does not allow.
bool upper_part(std::string_view part, char* out, std::size_t most) {
  if (part.size() > most) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = kNameByte[static_cast<unsigned char>(part[i])];
    if (c == '\0') return false;
    out[i] = c;
  }
  return true;
}

// The components of a DOS name, which may use either separator.
std::vector<std::string> components_of(std::string_view text) {
  std::string unified(text);
  std::replace(unified.begin(), unified.end(), '/', '\\');
  return path_pieces(unified, '\\');
}

}  // namespace

// After a trailing separator start equals the size: that round finds an empty piece and ends the
// loop, so "\BOX\" gives just "BOX".
std::vector<std::string> path_pieces(std::string_view path, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(separator, start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

namespace {

// The part must not be empty, since front() reads its first character; path_pieces has already
// dropped the empty ones.
void check_component(std::string_view part, bool wildcards_allowed) {
  if (part == "." || part == "..") return;
  if (part.front() == '.') refuse(kRefusedName);  // "." or ".." followed by more
  int periods = 0;
  for (const char c : part) {
    if (c == '.' && ++periods > 1) refuse(kRefusedName);
    if (is_wildcard(c) && !wildcards_allowed) refuse(kRefusedName);
  }
}

// One part of an 8.3 name against a part of a pattern, the way DOS lays
// both out for a search: a fixed width, blanks after the end, '*' turned
// into '?' up to the width. Compared in place, for every name of a folder.
bool fixed_match(std::string_view pattern, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    const char p = i < pattern.size() ? pattern[i] : ' ';
    if (p == '*') return true;
    const char t = i < text.size() ? text[i] : ' ';
    if (p != '?' && p != t) return false;
  }
  return true;
}

}  // namespace

std::string DosPath::text() const {
  std::string out{upper(drive), ':', '\\'};
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '\\';
    for (const char c : components[i]) out += upper(c);
  }
  return out;
}

DosPath full_path(const Session& session, std::string_view name, NameUse use) {
  if (name.empty()) refuse(kRefusedName);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (is_control(static_cast<unsigned char>(c))) refuse(kRefusedName);
    if (c == ':') {
      // "ab:c" has its colon one place too late and "1:x" has no letter before it, so both are
      // refused.
      if (i != 1 || !is_ascii_letter(name[0])) refuse(kRefusedName);
      continue;
    }
    if (kRefused.find(c) != std::string_view::npos) refuse(kRefusedName);
  }

  DosPath path;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    path.drive = upper(name[0]);
    rest = name.substr(2);
  } else {
    path.drive = session.current_drive;
  }

  const std::vector<std::string> parts = components_of(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    check_component(parts[i], use == NameUse::pattern && last);
  }
  // Comes after the name checks, so "E:a+b" is a refused name even when there is no drive E.
  if (!session.drives.contains(path.drive)) refuse(kInvalidDrive);

  // "D:x" and a bare "D:" start from the current directory of D, whatever the current drive is.
  if (rest.empty() || !is_separator(rest.front())) {
    path.components = components_of(session.directory(path.drive));
  }
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to take off, so ".." stays there instead of failing.
      if (!path.components.empty()) path.components.pop_back();
      continue;
    }
    path.components.emplace_back(part);
  }
  if (path.text().size() > kMaxPath) refuse(kRefusedName);
  return path;
}

bool split_8_3(std::string_view component, std::string& name, std::string& ext) {
  const std::size_t period = component.find('.');
  const std::string_view base = component.substr(0, period);
  const std::string_view extension =
      period == std::string_view::npos ? std::string_view{} : component.substr(period + 1);
  // Checked and upper-cased in one pass, as a listing does it for every name
  // of a folder.
  char base_text[8];
  char ext_text[3];
  if (base.empty() || !upper_part(base, base_text, sizeof base_text) ||
      !upper_part(extension, ext_text, sizeof ext_text)) {
    return false;
  }
  name.assign(base_text, base.size());
  ext.assign(ext_text, extension.size());
  return true;
}

bool matches_pattern(std::string_view pattern, std::string_view name, std::string_view ext) {
  // Without this case a lone "*" would get an all-blank extension pattern and match only names
  // without an extension, as "READ*" does.
  if (pattern == "*") return true;
  const std::size_t period = pattern.rfind('.');
  const std::string_view name_pattern = pattern.substr(0, period);
  const std::string_view ext_pattern =
      period == std::string_view::npos ? std::string_view{} : pattern.substr(period + 1);
  return fixed_match(name_pattern, name, 8) && fixed_match(ext_pattern, ext, 3);
}

std::string temporary_name(std::string_view name) {
  const std::size_t start = name.find_last_of("\\/:") + 1;  // npos + 1 is 0
  std::string out(name.substr(0, start));
  const std::string_view file = name.substr(start);
  const std::size_t period = file.find('.');
  out.append(file.substr(0, period));
  // A trailing period adds no dash: "LIJST." and "LIJST" both give "LIJST.pktbx".
  if (period != std::string_view::npos && period + 1 < file.size()) {
    out.append("-").append(file.substr(period + 1));
  }
  return out.append(".pktbx");
}

}  // namespace dos

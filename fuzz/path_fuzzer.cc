// DOS path parsing and name checks over any name. The first byte picks the
// use (a file or a search pattern), the current drive and how deep its
// current directory is; the rest is the name. A name is refused (BadName,
// or an invalid drive) or gives a full path that fits 129 characters, has
// no empty, "." or ".." component, no wildcard where none is allowed, and
// reads back as itself. Every component that fits 8.3 gives an upper-cased
// name and extension that match themselves, "*" and "????????.???", and a
// wildcard-free pattern matches exactly the name it splits into.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/error.h"
#include "dos/path.h"
#include "fuzz/fuzz_check.h"

namespace {

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string::npos; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

dos::Session session_for(std::uint8_t choice) {
  dos::Session session;
  session.drives = {{'C', "/c"}, {'D', "/d"}};
  session.current_drive = (choice & 2) != 0 ? 'D' : 'C';
  // Deep enough that a short name already passes the length limit.
  const std::string deep = "\\BOX\\" + std::string(100, 'M');
  session.directories['C'] = (choice & 4) != 0 ? deep : "\\Box\\mail";
  return session;
}

void check_8_3(std::string_view component, std::string_view pattern) {
  std::string name;
  std::string ext;
  if (!dos::split_8_3(component, name, ext)) return;
  fuzz::require(!name.empty() && name.size() <= 8 && ext.size() <= 3, "8.3 sizes");
  fuzz::require(name == upper(name) && ext == upper(ext), "8.3 parts are upper-cased");
  fuzz::require(!has_wildcard(name) && !has_wildcard(ext), "8.3 parts hold no wildcard");
  const std::string itself = ext.empty() ? name : name + "." + ext;
  fuzz::require(dos::matches_pattern(itself, name, ext), "a name matches itself");
  fuzz::require(dos::matches_pattern("*", name, ext), "* matches every name");
  fuzz::require(dos::matches_pattern("????????.???", name, ext), "all ? matches every name");

  const std::string upper_pattern = upper(pattern);
  const bool matches = dos::matches_pattern(upper_pattern, name, ext);
  std::string pattern_name;
  std::string pattern_ext;
  if (!has_wildcard(upper_pattern) && dos::split_8_3(upper_pattern, pattern_name, pattern_ext)) {
    fuzz::require(matches == (pattern_name == name && pattern_ext == ext),
                  "a plain pattern matches exactly its own name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const dos::NameUse use = (data[0] & 1) != 0 ? dos::NameUse::pattern : dos::NameUse::file;
  const dos::Session session = session_for(data[0]);
  const std::string_view name = fuzz::text_of(data + 1, size - 1);

  const std::size_t cut = name.find_last_of("\\/");
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  check_8_3(name, last);

  dos::DosPath path;
  try {
    path = dos::full_path(session, name, use);
  } catch (const dos::Failure& failure) {
    fuzz::require(failure.code == dos::kRefusedName || failure.code == dos::kInvalidDrive,
                  "a name is refused or its drive is invalid, nothing else");
    return 0;
  }
  fuzz::require(session.drives.contains(path.drive), "the drive is in the table");
  const std::string text = path.text();
  fuzz::require(text.size() <= dos::kMaxPath, "a full path fits 129 characters");
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    const std::string& part = path.components[i];
    fuzz::require(!part.empty() && part != "." && part != "..", "components are plain");
    fuzz::require(part.find_first_of("\\/:") == std::string::npos, "components hold no separator");
    const bool wildcards_allowed = use == dos::NameUse::pattern && i + 1 == path.components.size();
    fuzz::require(wildcards_allowed || !has_wildcard(part), "no wildcard where none is allowed");
    check_8_3(part, last);
  }

  const dos::DosPath again = dos::full_path(session, text, use);
  fuzz::require(again.text() == text && again.components.size() == path.components.size(),
                "a full path reads back as itself");
  return 0;
}

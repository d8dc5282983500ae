/*
 * Handles host paths as text and asks the kernel only for the working directory. lexically_normal
 * splits a path into names, drops those that cancel out and joins the rest; it never looks at the
 * disk, so symbolic links are not followed. absolute_path puts a relative path after what
 * working_directory returns, without normalising it.
 */
#include "util/host_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace util {

std::string lexically_normal(std::string_view path) {
  // Slashes alone stay as they are, as the standard library has it.
  if (path.find_first_not_of('/') == std::string_view::npos) return std::string(path);
  const bool rooted = path.front() == '/';
  // Views into path, used as a stack: "a/b/../c" holds a, b, then a, then a, c.
  std::vector<std::string_view> names;
  // A separator after the last name ("a/b/").
  bool trailing = false;
  for (std::size_t at = 0; at < path.size();) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, end - at);
    at = end;
    if (name == ".") {
      // It goes; the separator before it stays.
      if (!names.empty()) trailing = true;
    } else if (name == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
      // "a/b/.." keeps a slash and gives "a/"; "a/.." has no name left and ends as ".".
      trailing = !names.empty();
    } else if (name == ".." && names.empty() && rooted) {
      // Nothing is above the root.
    } else {
      names.push_back(name);
      trailing = false;
    }
  }
  if (!names.empty() && path.back() == '/') trailing = true;
  if (!names.empty() && names.back() == "..") trailing = false;
  if (names.empty()) return rooted ? "/" : ".";
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out.append(names[i]);
  }
  if (trailing) out += '/';
  return out;
}

std::optional<std::string> working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    // ERANGE means only that the buffer is too small, so it doubles from 256; other errors are
    // final.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> absolute_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::optional<std::string> cwd = working_directory();
  if (!cwd) return std::nullopt;
  if (path.empty()) return cwd;
  if (cwd->back() != '/') *cwd += '/';
  return *cwd + std::string(path);
}

}  // namespace util

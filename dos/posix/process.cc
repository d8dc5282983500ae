/*
 * Starts host programs as children and passes them their session, depth and lock descriptors in
 * environment variables. child_environment writes the numbers in the forms that nesting_depth and
 * passed_locks parse. The launcher's run() joins these with util::run and turns a failed start
 * into a DOS error.
 */
#include "dos/posix/process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/error.h"
#include "util/subprocess.h"

extern char** environ;

namespace dos {

namespace {

int spawn_code(int host_errno) {
  switch (host_errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kFileNotFound;
    case EAGAIN:
    case ENOMEM:
      return kInsufficientMemory;
    default:  // EACCES, ENOEXEC, EISDIR, EPERM, and whatever else stops exec
      return kAccessDenied;
  }
}

// The value of an entry ("NAME=") as getenv finds it: the first; empty when
// there is none.
std::string_view value_in(const char* const* list, std::string_view prefix) {
  for (const char* const* entry = list; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    // The prefix ends in '=', so a longer name that begins the same way does not match.
    if (variable.starts_with(prefix)) return variable.substr(prefix.size());
  }
  return {};
}

}  // namespace

int nesting_depth(const char* value) {
  if (value == nullptr) return 1;
  const std::string_view text = value;
  // Checked first because from_chars stops at the first character that is no digit: "3x" would
  // otherwise give 3, and here gives 1.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 1;
  int depth = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), depth);
  // A number too large for int stays the deepest there is instead of falling back to 1.
  if (fault == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  return std::max(depth, 1);
}

std::vector<int> passed_locks(const char* value) {
  std::vector<int> fds;
  if (value == nullptr) return fds;
  std::string_view rest = value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    int fd = -1;
    const auto [end, fault] = std::from_chars(entry.data(), entry.data() + entry.size(), fd);
    // An entry counts only when all of it is a number without a sign: "3,,x,-1,7" gives 3 and 7,
    // and the bad entries are passed over.
    if (!entry.empty() && entry[0] != '-' && fault == std::errc() &&
        end == entry.data() + entry.size()) {
      fds.push_back(fd);
    }
    if (comma == std::string_view::npos) return fds;
    rest.remove_prefix(comma + 1);
  }
}

std::vector<std::string> child_environment(const char* const* parent, const std::string& session,
                                           const Nesting& child, std::string_view default_comspec) {
  constexpr std::string_view kSession = "PKTBX_SESSION=";
  constexpr std::string_view kDepth = "PKTBX_DEPTH=";
  constexpr std::string_view kLocks = "PKTBX_LOCKS=";
  constexpr std::string_view kComspec = "COMSPEC=";
  // A COMSPEC of the parent's that says something stays.
  const bool set_comspec = !default_comspec.empty() && value_in(parent, kComspec).empty();
  std::vector<std::string> variables;
  for (const char* const* entry = parent; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    // The parent's own values are dropped, since getenv finds the first entry and an old one would
    // hide the one added below.
    if (variable.starts_with(kSession) || variable.starts_with(kDepth) ||
        variable.starts_with(kLocks)) {
      continue;
    }
    // An empty COMSPEC goes for the same reason, making room for the default.
    if (set_comspec && variable.starts_with(kComspec)) continue;
    variables.emplace_back(variable);
  }
  variables.push_back(std::string(kSession) + session);
  variables.push_back(std::string(kDepth) + std::to_string(child.depth));
  if (!child.locks.empty()) {
    std::string locks(kLocks);
    for (const int fd : child.locks) {
      // Longer than the prefix means a number is already there: 5 and 7 become "PKTBX_LOCKS=5,7".
      if (locks.size() > kLocks.size()) locks += ',';
      locks += std::to_string(fd);
    }
    variables.push_back(std::move(locks));
  }
  if (set_comspec) variables.push_back(std::string(kComspec) + std::string(default_comspec));
  return variables;
}

void PosixLauncher::run(const std::string& host_program, const std::string& tail,
                        const std::string& session) {
  // The depth stops at the largest int, as adding one to it would overflow.
  const int depth =
      nesting_.depth < std::numeric_limits<int>::max() ? nesting_.depth + 1 : nesting_.depth;
  util::ChildSettings child;
  // The tail is one argument, so its blanks reach the child as they are.
  child.argv = {host_program, tail};
  child.environment =
      child_environment(environ, session, Nesting{.depth = depth, .locks = nesting_.locks});
  // The same list goes into the environment and here, so the numbers the child reads are those of
  // the descriptors kept for it.
  child.kept = nesting_.locks;
  const util::Ended ended = util::run(child);
  // Only a child that did not start throws; however a started one ends, run() returns normally.
  if (ended.kind == util::Ended::Kind::not_started) throw Error{spawn_code(ended.start_error)};
}

}  // namespace dos

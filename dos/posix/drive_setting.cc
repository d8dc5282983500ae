#include "dos/posix/drive_setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dos/dos.h"
#include "dos/error.h"
#include "dos/posix/host.h"
#include "dos/string_session_store.h"
#include "util/descriptor.h"
#include "util/retry.h"

namespace dos {

namespace {

// The folder a path names as the host resolves it, links followed: the
// kernel's own name of a descriptor of it, one look where realpath reads
// each name on the way; realpath where /proc cannot say (not mounted, or a
// folder removed meanwhile). Nothing when the path names no folder.
std::optional<std::string> real_folder(const std::string& path) {
  const util::Descriptor fd(
      util::retry([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (fd.get() < 0) return std::nullopt;
  std::string target(PATH_MAX, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n > 0 && static_cast<std::size_t>(n) < target.size() && target.front() == '/') {
    target.resize(static_cast<std::size_t>(n));
    if (!target.ends_with(" (deleted)")) return target;
  }
  const std::unique_ptr<char, decltype(&std::free)> folder(::realpath(path.c_str(), nullptr),
                                                           &std::free);
  struct stat st {};
  if (folder == nullptr || ::stat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return std::string(folder.get());
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

}  // namespace

DriveSetting parse_drive_setting(const std::string& setting) {
  if (setting.size() < 3 || setting[1] != '=' || !is_letter(setting[0])) {
    throw SettingError{"--drive " + setting + ": not of the form X=HOSTDIR"};
  }
  std::optional<std::string> folder = real_folder(setting.substr(2));
  if (!folder) throw SettingError{"--drive " + setting + ": no such folder"};
  return DriveSetting{upper(setting[0]), std::move(*folder)};
}

char drive_of_cd(const Session& session, const std::string& cd) {
  if (cd.size() < 2 || !is_letter(cd[0]) || cd[1] != ':') {
    throw SettingError{"--cd " + cd + ": not of the form X:\\PATH"};
  }
  const char drive = upper(cd[0]);
  if (!session.drives.contains(drive)) {
    throw SettingError{"--cd " + cd + ": drive " + std::string(1, drive) + ": is not in the table"};
  }
  return drive;
}

Session with_cd(Session session, const std::string& cd, const std::string& file) {
  Session moved = std::move(session);
  moved.current_drive = drive_of_cd(moved, cd);
  // A Dos of its own over the session, never saved, so that a setting that
  // fails changes nothing.
  StringSessionStore unused("/cd");
  try {
    PosixHost host(unused);
    check_drive_folders(moved, host.platform().fs, file);
    Dos dos(host.platform(), std::move(moved));
    dos.change_directory(cd);
    return dos.session();
  } catch (const Failure& failure) {
    throw SettingError{
        "--cd " + cd +
        (failure.code == kAccessDenied ? ": permission denied" : ": no such folder")};
  }
}

}  // namespace dos

#include "dos/posix/drive_setting.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "dos/dos.h"
#include "dos/error.h"
#include "dos/posix/host.h"
#include "dos/string_session_store.h"

namespace dos {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

}  // namespace

DriveSetting parse_drive_setting(const std::string& setting) {
  if (setting.size() < 3 || setting[1] != '=' || !is_letter(setting[0])) {
    throw SettingError{"--drive " + setting + ": not of the form X=HOSTDIR"};
  }
  const std::unique_ptr<char, decltype(&std::free)> folder(
      ::realpath(setting.substr(2).c_str(), nullptr), &std::free);
  struct stat st {};
  if (folder == nullptr || ::stat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw SettingError{"--drive " + setting + ": no such folder"};
  }
  return DriveSetting{upper(setting[0]), folder.get()};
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

Session with_cd(Session session, const std::string& cd) {
  Session moved = std::move(session);
  moved.current_drive = drive_of_cd(moved, cd);
  // A Dos of its own over the session, never saved, so that a setting that
  // fails changes nothing.
  StringSessionStore unused("/cd");
  try {
    PosixHost host(unused);
    check_drive_folders(moved, host.platform().fs, unused.file());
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

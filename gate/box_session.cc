#include "gate/box_session.h"

#include <filesystem>
#include <system_error>

#include "dos/dos.h"
#include "dos/drive_lock.h"
#include "dos/posix_host.h"
#include "dos/posix_session.h"
#include "dos/string_session_store.h"

namespace gate {

namespace {

namespace fs = std::filesystem;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

void add_drive(dos::Session& session, const std::string& setting) {
  if (setting.size() < 3 || setting[1] != '=' || !is_letter(setting[0])) {
    throw SetupError{"--drive " + setting + ": not of the form X=HOSTDIR"};
  }
  std::error_code error;
  const fs::path folder = fs::canonical(setting.substr(2), error);
  if (error || !fs::is_directory(folder, error)) {
    throw SetupError{"--drive " + setting + ": no such folder"};
  }
  session.drives[upper(setting[0])] = folder.string();
}

}  // namespace

BoxSession prepare_box(const std::vector<std::string>& drives, const std::string& cd) {
  dos::Session session = dos::initial_private_session("/");
  session.drives.clear();
  session.directories.clear();
  for (const std::string& drive : drives) add_drive(session, drive);
  if (cd.size() < 2 || !is_letter(cd[0]) || cd[1] != ':') {
    throw SetupError{"--cd " + cd + ": not of the form X:\\PATH"};
  }
  const char drive = upper(cd[0]);
  if (!session.drives.contains(drive)) {
    throw SetupError{"--cd " + cd + ": drive " + std::string(1, drive) + ": is not in the table"};
  }
  session.current_drive = drive;
  // Through DOS, as a program would go there: the folder is checked and
  // kept in the host's spelling.
  dos::StringSessionStore held("/gate", dos::format_session(session));
  try {
    dos::PosixHost host(held);
    dos::Dos dos(host.platform());
    dos.change_directory(cd);
    dos.finish();
  } catch (const dos::Failure&) {
    throw SetupError{"--cd " + cd + ": no such folder"};
  } catch (const dos::SessionError& e) {
    throw SetupError{e.message};
  }
  return BoxSession{held.text().value_or(""), dos::drive_folders(session)};
}

}  // namespace gate

#include "gate/box_session.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "gate/box_view.h"

#include "dos/dos.h"
#include "dos/drive_lock.h"
#include "dos/posix_drive_setting.h"
#include "dos/posix_host.h"
#include "dos/posix_session.h"
#include "dos/string_session_store.h"

namespace gate {

namespace {

// DOS's code for a host's EACCES or EPERM.
constexpr int kAccessDenied = 5;

// "for user pktbx (uid 105)": who the gate runs as, which is what the sysop
// has to give the folder to.
std::string for_user() {
  const uid_t uid = ::geteuid();
  const passwd* entry = ::getpwuid(uid);
  return "for user " + (entry != nullptr ? std::string(entry->pw_name) : std::string("?")) +
         " (uid " + std::to_string(uid) + ")";
}

}  // namespace

BoxSession prepare_box(const std::vector<std::string>& drives, const std::string& cd) {
  dos::Session session = dos::initial_private_session("/");
  session.drives.clear();
  session.directories.clear();
  try {
    for (const std::string& setting : drives) {
      const dos::DriveSetting drive = dos::parse_drive_setting(setting);
      session.drives[drive.drive] = drive.folder;
    }
    session.current_drive = dos::drive_of_cd(session, cd);
  } catch (const dos::SettingError& e) {
    throw SetupError{e.message};
  }
  // Through DOS, as a program would go there: the folder is checked and
  // kept in the host's spelling.
  dos::StringSessionStore held("/gate", dos::format_session(session));
  try {
    dos::PosixHost host(held);
    dos::Dos dos(host.platform());
    dos.change_directory(cd);
    dos.finish();
  } catch (const dos::Failure& e) {
    if (e.code == kAccessDenied)
      throw SetupError{"--cd " + cd + ": permission denied " + for_user()};
    throw SetupError{"--cd " + cd + ": no such folder"};
  } catch (const dos::SessionError& e) {
    throw SetupError{e.message};
  }
  BoxSession box{held.text().value_or(""), dos::drive_folders(session)};
  // Entered is not yet read: the programs list the folder and open its files.
  const std::string folder = box_folder(box);
  if (::access(folder.c_str(), R_OK | X_OK) != 0 && errno == EACCES) {
    throw SetupError{"--cd " + cd + " (" + folder + "): permission denied " + for_user()};
  }
  return box;
}

}  // namespace gate

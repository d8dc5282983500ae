#include "gate/box_session.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "dos/posix/drive_lock.h"
#include "dos/posix/drive_setting.h"
#include "dos/posix/session_folder.h"
#include "gate/box_view.h"

namespace gate {

namespace {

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
    session = dos::with_cd(session, cd);
  } catch (const dos::SettingError& e) {
    const bool denied = e.message.ends_with(": permission denied");
    throw SetupError{denied ? e.message + " " + for_user() : e.message};
  } catch (const dos::SessionError& e) {
    throw SetupError{e.message};
  }
  BoxSession box{dos::format_session(session), dos::lock_folders(session), box_folder(session)};
  // Entered is not yet read: the programs list the folder and open its files.
  const std::string& folder = box.folder;
  if (::access(folder.c_str(), R_OK | X_OK) != 0 && errno == EACCES) {
    throw SetupError{"--cd " + cd + " (" + folder + "): permission denied " + for_user()};
  }
  return box;
}

}  // namespace gate

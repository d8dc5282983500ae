#include "gate/box_session.h"

#include "dos/dos.h"
#include "dos/posix/drive_lock.h"
#include "dos/posix/drive_setting.h"
#include "dos/posix/host.h"
#include "dos/posix/session_folder.h"
#include "dos/string_session_store.h"

namespace gate {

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
  } catch (const dos::Failure&) {
    throw SetupError{"--cd " + cd + ": no such folder"};
  } catch (const dos::SessionError& e) {
    throw SetupError{e.message};
  }
  const std::string state = held.text().value_or("");
  return BoxSession{state, dos::lock_folders(dos::parse_session(state, held.file()))};
}

}  // namespace gate

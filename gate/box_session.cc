#include "gate/box_session.h"

#include "dos/posix/drive_lock.h"
#include "dos/posix/drive_setting.h"
#include "dos/posix/session_folder.h"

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
    session = dos::with_cd(session, cd);
  } catch (const dos::SettingError& e) {
    throw SetupError{e.message};
  } catch (const dos::SessionError& e) {
    throw SetupError{e.message};
  }
  return BoxSession{dos::format_session(session), dos::lock_folders(session)};
}

}  // namespace gate

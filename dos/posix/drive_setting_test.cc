/*
 * Checks how command-line drive settings become a session's drive table and current directory,
 * against real folders in a temporary tree. Parsing a setting and changing directory touch the
 * disk, while finding a path's drive needs only the table. Refusals are expected as SettingError,
 * and for a change of directory the exact message counts too.
 */
#include "dos/posix/drive_setting.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dos/posix/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

TEST(DriveSetting, TakesALetterAndAFolderThroughItsLinks) {
  const TempFolder dir;
  fs::create_directory(dir / "box");
  fs::create_directory_symlink(dir / "box", dir / "link");
  const DriveSetting setting = parse_drive_setting("c=" + (dir / "link"));
  EXPECT_EQ(setting.drive, 'C');
  EXPECT_EQ(setting.folder, fs::canonical(dir / "box").string());
}

TEST(DriveSetting, RefusesWhatIsNotALetterAndAFolder) {
  const TempFolder dir;
  std::ofstream(dir / "file") << "x";
  // The first two are too short, the next two lack a letter or have no '=' in second place; the
  // last two are well formed but name no folder.
  for (const std::string& setting :
       {std::string("C"), std::string("C="), std::string("1=/tmp"), std::string("CD=/tmp"),
        "C=" + (dir / "missing"), "C=" + (dir / "file")}) {
    EXPECT_THROW(parse_drive_setting(setting), SettingError) << setting;
  }
}

TEST(DriveOfCd, IsTheDriveOfTheTableItNames) {
  Session session;
  // This folder need not exist, as only the table's letters are looked at.
  session.drives['C'] = "/srv/pkt/C";
  EXPECT_EQ(drive_of_cd(session, "c:\\BOX"), 'C');
  for (const char* cd : {"C", "\\BOX", "1:\\BOX", "D:\\BOX"}) {
    EXPECT_THROW(drive_of_cd(session, cd), SettingError) << cd;
  }
}

// As a program would go there: in the host's spelling, or a one-line
// complaint that says why not.
TEST(WithCd, SetsTheDriveAndFolderInTheHostsSpellingOrSaysWhyNot) {
  const TempFolder dir;
  std::filesystem::create_directories(dir / "C/Box");
  std::filesystem::create_directories(dir / "C/SHUT");
  Session session;
  session.drives['C'] = dir / "C";
  const Session moved = with_cd(session, "c:\\BOX");
  EXPECT_EQ(moved.current_drive, 'C');
  EXPECT_EQ(moved.directory('C'), "\\Box");
  try {
    // The session was passed by value above, so this starts from the unmoved one.
    with_cd(session, "C:\\NOWHERE");
    ADD_FAILURE() << "no complaint";
  } catch (const SettingError& e) {
    EXPECT_EQ(e.message, "--cd C:\\NOWHERE: no such folder");
  }
  if (::geteuid() != 0) {  // root enters any folder
    std::filesystem::permissions(dir / "C/SHUT", std::filesystem::perms::none);
    try {
      // X was never made, but without search permission on SHUT the host answers EACCES before it
      // can say so.
      with_cd(session, "C:\\SHUT\\X");
      ADD_FAILURE() << "no complaint";
    } catch (const SettingError& e) {
      EXPECT_EQ(e.message, "--cd C:\\SHUT\\X: permission denied");
    }
    std::filesystem::permissions(dir / "C/SHUT", std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace dos

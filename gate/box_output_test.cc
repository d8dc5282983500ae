/*
 * Tests read_output and prepare_box against real files in a temporary folder. Disk lays out a
 * folder C that serves as the drive and a folder outside it that no drive covers. Each case puts
 * files or links there, and read_output must then give the file's exact text or nothing. The last
 * test feeds prepare_box drive settings it has to refuse.
 */
#include "gate/box_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "common/config_testing.h"
#include "dos/posix/testing.h"
#include "gate/box_session.h"

namespace gate {
namespace {

namespace fs = std::filesystem;

// A drive C: with C:\BOX, and a folder beside it that is on no drive.
class Disk {
 public:
  // The folders are made first because an ofstream creates a file but not the folder it lies in.
  Disk() {
    fs::create_directories(root_ / "C" / "BOX");
    fs::create_directories(root_ / "C" / "OUT");
    fs::create_directories(root_ / "outside");
    write("outside/secret", "not for users\r\n");
  }
  // A copy would share the one temporary folder with the original.
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Both names are relative to the disk's root, but the link itself holds the target's joined
  // path, so it resolves the same from whichever folder it lies in.
  void link(const std::string& relative, const std::string& target) const {
    fs::create_symlink(root_ / target, root_ / relative);
  }
  // Works the session out anew at each call, with C\BOX on the host as the current directory.
  BoxSession box() const { return prepare_box({"C=" + (root_ / "C").string()}, "C:\\BOX"); }

 private:
  // Declared before root_, whose initializer takes its path; members are initialized in the order
  // they are declared.
  const dos::TempFolder folder_;
  const fs::path root_ = folder_.path();
};

// make fills a fresh disk, program picks which output is asked for, and text is the expected
// content, or nothing when read_output has to turn the request down.
struct Case {
  std::string name;
  std::function<void(const Disk&)> make;
  Program program;
  std::optional<std::string> text;
};

TEST(ReadOutput, FindsTheFileWhereTheProgramsWriteItAndNothingOutsideTheDrives) {
  using common::testing::config_file;
  const Case cases[] = {
      {"menu",
       [](const Disk& d) {
         d.write("C/BOX/pkt_bx.cfg", config_file());
         d.write("C/BOX/PKTHOST.TXT", "menu\r\n");
       },
       Program::list, "menu\r\n"},
      {"reader output elsewhere",
       [](const Disk& d) {
         // C:\BOX gets no temp.txt here, so the text can come only from the configured C:\OUT.
         d.write("C/BOX/pkt_bx.cfg", config_file("C:\\BOX", "C:\\OUT"));
         d.write("C/OUT/temp.txt", "read\r\n");
       },
       Program::read, "read\r\n"},
      {"no configuration", [](const Disk& d) { d.write("C/BOX/temp.txt", "x"); }, Program::read,
       std::nullopt},
      {"no file", [](const Disk& d) { d.write("C/BOX/pkt_bx.cfg", config_file()); }, Program::list,
       std::nullopt},
      {"a link out of the drive",
       [](const Disk& d) {
         d.write("C/BOX/pkt_bx.cfg", config_file());
         // The link has the name of the menu file and its target exists, so an empty answer means
         // that the link was not followed off the drive.
         d.link("C/BOX/pkthost.txt", "outside/secret");
       },
       Program::list, std::nullopt},
      {"an output directory above the root",
       [](const Disk& d) {
         d.write("C/BOX/pkt_bx.cfg", config_file("C:\\BOX", "C:\\..\\..\\outside"));
       },
       Program::read, std::nullopt},
      {"an output folder linked out of the drive",
       [](const Disk& d) {
         d.write("C/BOX/pkt_bx.cfg", config_file("C:\\BOX", "C:\\AWAY"));
         d.link("C/AWAY", "outside");
         // Written on the host side, so C:\AWAY does lead to a file of the right name; the empty
         // answer is then about where the folder lies and not about a missing file.
         d.write("outside/temp.txt", "not for users\r\n");
       },
       Program::read, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new disk for each case, so that a file left by one cannot answer for the next.
    const Disk disk;
    c.make(disk);
    EXPECT_EQ(read_output(disk.box(), c.program), c.text) << c.name;
  }
}

TEST(PrepareBox, RefusesWhatCannotBeWorkedIn) {
  const Disk disk;
  // Shows that a good setting passes, so that the throws below are owed to the settings tried
  // there.
  EXPECT_NO_THROW(disk.box());
  // A host folder that does not exist, a setting without "=", and a digit where the drive letter
  // belongs.
  for (const auto& [drives, cd] : std::initializer_list<std::pair<std::string, std::string>>{
           {"C=/nonexistent/folder", "C:\\"}, {"C", "C:\\"}, {"1=/tmp", "C:\\"}}) {
    EXPECT_THROW(prepare_box({drives}, cd), SetupError) << drives;
  }
}

}  // namespace
}  // namespace gate

/*
 * Checks the file, directory and program operations on an in-memory machine by the error number
 * each run ends with, 0 when it worked. Files and programs set up on the machine stay there
 * between the runs of one test, so later expectations depend on earlier calls.
 */
#include "common/dos_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/run_error_testing.h"
#include "dos/fake_host.h"

namespace common {
namespace {

// Googletest builds a new fixture for each test, so no test sees another's machine.
class DosCallsTest : public ::testing::Test {
 protected:
  int run(const std::function<void(dos::Dos&)>& body) { return testing::error_of(machine_, body); }

  dos::MemoryMachine machine_;
};

TEST_F(DosCallsTest, OpenFailuresAreNumbered) {
  const auto open = [&](const char* name) {
    return run([&](dos::Dos& d) { open_file(d, name, dos::OpenMode::read); });
  };
  EXPECT_EQ(open("missing.txt"), kFileNotFound);
  EXPECT_EQ(open("nodir\\file.txt"), kPathNotFound);
  // A refused name bypasses the shared code table: number_for() gives it kBadFileName directly.
  EXPECT_EQ(open("a+b.txt"), kBadFileName);
}

TEST_F(DosCallsTest, DeleteFiles) {
  machine_.fs.add_file("/c/mail/00000001.MES", "");
  machine_.fs.add_file("/c/mail/00000002.mes", "");
  machine_.fs.add_file("/c/mail/keep.txt", "");
  // A folder whose name matches the pattern must survive the delete.
  machine_.fs.add_folder("/c/mail/sub.mes");
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "mail\\*.mes"); }), 0);
  EXPECT_EQ(machine_.fs.paths(),
            (std::vector<std::string>{"/c/", "/c/mail/", "/c/mail/keep.txt", "/c/mail/sub.mes/"}));
  // Only the folder still matches, which counts as no file found.
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "mail\\*.mes"); }), kFileNotFound);
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "lijst.sqf"); }), kFileNotFound);
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "nodir\\*.*"); }), kPathNotFound);
}

TEST_F(DosCallsTest, ChangeDirectory) {
  machine_.fs.add_folder("/c/box");
  EXPECT_EQ(run([](dos::Dos& d) {
              change_directory(d, "\\BOX");
              EXPECT_EQ(d.current_directory('C'), "C:\\BOX");
            }),
            0);
  EXPECT_EQ(run([](dos::Dos& d) { change_directory(d, "\\NONE"); }), kPathNotFound);
}

TEST_F(DosCallsTest, RunInterpreter) {
  std::vector<std::string> tails;
  machine_.install_program("/bin/command", [&](dos::Dos& d) { tails.push_back(d.command_tail()); });
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "/bin/command", "cd\\"); }), 0);
  EXPECT_EQ(tails, (std::vector<std::string>{"/C cd\\"}));
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "/bin/none", "cd\\"); }),
            kIllegalFunctionCall);
  // The same refused kind of name that gives kBadFileName in open_file() is kIllegalFunctionCall
  // here.
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "C:\\A+B.COM", "cd\\"); }),
            kIllegalFunctionCall);
  // The interpreter is still installed, so kOutOfMemory comes from the launcher's failure alone.
  machine_.launcher.fail_with(dos::kInsufficientMemory);
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "/bin/command", "cd\\"); }), kOutOfMemory);
}

}  // namespace
}  // namespace common

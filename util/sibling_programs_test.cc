/*
 * Tries the lookup in a scratch tree with a bin folder and a libexec/pktbx folder, filled
 * differently by each test, and checks own_folder on the running test program. The tree is made
 * anew for each test and removed after it.
 */
#include "util/sibling_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace util {
namespace {

namespace fs = std::filesystem;

class CompanionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("companions-" + std::to_string(getpid()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "libexec/pktbx");
  }
  void TearDown() override { fs::remove_all(root_); }

  void program(const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    // The lookup asks for execute permission, which a file made by ofstream lacks.
    fs::permissions(path, fs::perms::owner_all);
  }

  fs::path root_;
};

TEST_F(CompanionsTest, BesideWinsOverTheInstalledTree) {
  program(root_ / "bin/command");
  program(root_ / "libexec/pktbx/command");
  EXPECT_EQ(sibling_program((root_ / "bin").string(), "command"), (root_ / "bin/command").string());
}

TEST_F(CompanionsTest, TheInstalledTreeServesWhenNothingIsBeside) {
  program(root_ / "libexec/pktbx/command");
  // The expected path has no "bin/..", so this also checks that the result is normalised.
  EXPECT_EQ(sibling_program((root_ / "bin").string(), "command"),
            (root_ / "libexec/pktbx/command").string());
}

TEST_F(CompanionsTest, NowhereNamesThePlaceBeside) {
  std::ofstream(root_ / "libexec/pktbx/command") << "not a program\n";
  EXPECT_EQ(sibling_program((root_ / "bin").string(), "command"), (root_ / "bin/command").string());
}

TEST(OwnFolder, IsTheFolderOfTheTestItself) {
  const std::optional<std::string> folder = own_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(fs::exists(*folder + "/dos_tests"));
}

}  // namespace
}  // namespace util

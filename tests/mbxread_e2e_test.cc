// mbxread as the host program starts it: through dosrun, with the user's
// request as its words, in a session of its own, on a box in a temporary
// folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/config_testing.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

namespace {

constexpr const char* kNotFound = "PKT_BX> Dit bericht bestaat niet\r\n";
constexpr const char* kOtherError = "PKT_BX> Wat er nu gebeurt weet ik ook niet\r\n";

std::string config(const std::string& output = "C:\\BOX") {
  return common::testing::config_file("C:\\BOX", output);
}

constexpr const char* kExchangeOutput =
    "\r\n\r\nFrom: PA3ABC\r\nHallo allemaal\r\nFrom: PE1XYZ\r\nKort bericht\r\nPKT-BX>\r\n";

struct Box {
  e2e::TempDir dir;
  e2e::TempDir session_dir;
  std::string session = session_dir / "s";

  Box() {
    dir.write("BOX/pkt_bx.cfg", config());
    dir.write("BOX/mail/00001203.MES",
              "Via: relay\r\nTo: ALL\r\nFrom: PA3ABC\r\nHallo allemaal\r\n");
    dir.write("BOX/mail/00001282.MES", "From: PE1XYZ\r\nKort bericht\r\n");
  }

  e2e::Result run(const std::vector<std::string>& request) {
    std::vector<std::string> arguments = {"--session", session,   "--drive", "C=" + dir.path(),
                                          "--cd",      "C:\\BOX", "mbxread"};
    arguments.insert(arguments.end(), request.begin(), request.end());
    return e2e::run("dosrun", arguments, {.cwd = dir.path(), .env = {{"COMSPEC", std::nullopt}}});
  }

  // The session's current drive and directory, as dosrun shows them.
  std::string where() {
    const e2e::Result shown =
        e2e::run("dosrun", {"--session", session, "--where"}, {.cwd = dir.path()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return shown.out;
  }
};

TEST(MbxreadEndToEnd, TheExchange) {
  Box box;
  const e2e::Result first = box.run({"1203", "1282"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(box.dir.read("BOX/temp.txt"), kExchangeOutput);
  EXPECT_EQ(box.where(), "C:\\BOX\n");

  std::remove((box.dir / "BOX/mail/00001282.MES").c_str());
  const e2e::Result second = box.run({"1203", "1282"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, kNotFound);
  EXPECT_EQ(box.dir.read("BOX/temp.txt"), kExchangeOutput);
  EXPECT_EQ(box.where(), "C:\\\n");
}

TEST(MbxreadEndToEnd, AMissingMailStoreIsNotAMissingMessage) {
  Box box;
  const e2e::Result missing_message = box.run({"1204"});
  EXPECT_EQ(missing_message.status, 0) << missing_message.err;
  EXPECT_EQ(missing_message.out, kNotFound);

  std::remove((box.dir / "BOX/mail/00001203.MES").c_str());
  std::remove((box.dir / "BOX/mail/00001282.MES").c_str());
  std::remove((box.dir / "BOX/mail").c_str());
  const e2e::Result no_store = box.run({"1203"});
  EXPECT_EQ(no_store.status, 0) << no_store.err;
  EXPECT_EQ(no_store.out, kOtherError);
  EXPECT_FALSE(box.dir.exists("BOX/temp.txt"));
}

TEST(MbxreadEndToEnd, AMissingConfigurationLeavesTheDirectory) {
  Box box;
  std::remove((box.dir / "BOX/pkt_bx.cfg").c_str());
  const e2e::Result result = box.run({"1203"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kNotFound);
  EXPECT_FALSE(box.dir.exists("BOX/temp.txt"));
  EXPECT_EQ(box.where(), "C:\\BOX\n");
}

TEST(MbxreadEndToEnd, TheRunEndsInTheOutputDirectory) {
  Box box;
  box.dir.make_folder("UIT");
  box.dir.write("BOX/pkt_bx.cfg", config("C:\\UIT"));
  const e2e::Result result = box.run({"1282"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(box.dir.read("UIT/temp.txt"), "From: PE1XYZ\r\nKort bericht\r\nPKT-BX>\r\n");
  EXPECT_EQ(box.where(), "C:\\UIT\n");
}

TEST(MbxreadEndToEnd, ARequestOpensNothingOutsideTheMailStore) {
  Box box;
  box.dir.write("AB.MES", "From geheim\r\n");
  box.dir.write("BOX/temp.txt", "oude uitvoer\r\n");
  const std::vector<std::string> before = box.dir.tree();
  const e2e::Result result = box.run({"..\\..\\AB"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kOtherError);
  EXPECT_EQ(box.dir.read("BOX/temp.txt"), "oude uitvoer\r\n");
  EXPECT_EQ(box.dir.tree(), before);
}

}  // namespace

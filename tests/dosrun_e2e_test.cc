// dosrun's settings as a host gives them: the screen mode, and the session
// the environment names.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/box.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A box mbxlist runs in without a fault, so that its banner is on the screen.
struct ListBox : e2e::Box {
  ListBox() {
    write_config();
    write_directory({{176, "Een"}, {177, "Twee"}, {179, "Drie"}});
    write_message(1200, "From: PA3ABC\r\nHallo\r\n");
  }
};

// --mode gives the session a fresh screen of that mode: blank, light grey,
// the cursor home in the mode's shape. Also the mode the screen had before,
// whose banner must go.
TEST(DosrunEndToEnd, TheModeMakesTheScreen) {
  struct Case {
    const char* mode;
    int rows;
    int columns;
    const char* name;   // in the state file
    const char* shape;  // the cursor's scan lines
  };
  const Case cases[] = {
      {"80x25", 25, 80, "80x25", "6 7"}, {"40x25", 25, 40, "40x25", "6 7"},
      {"80x43", 43, 80, "80x43", "6 7"}, {"80x50", 50, 80, "80x50", "6 7"},
      {"mono", 25, 80, "mono", "11 12"}, {"3", 25, 80, "80x25", "6 7"},
      {"1", 25, 40, "40x25", "6 7"},     {"7", 25, 80, "mono", "11 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--mode ") + c.mode);
    const ListBox box;
    const e2e::Result listed = box.dosrun({"mbxlist"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(box.screen()[e2e::kBanner.row - 1], e2e::screen_row(e2e::kBanner));

    const e2e::Result set = box.dosrun({"--mode", c.mode});
    ASSERT_EQ(set.status, 0) << set.err;
    const std::vector<std::string> rows = box.screen();
    EXPECT_EQ(rows, std::vector<std::string>(static_cast<std::size_t>(c.rows), ""));
    const e2e::Result attrs =
        e2e::run("dosrun", {"--session", box.session(), "--screen", "--attrs"});
    ASSERT_EQ(attrs.status, 0) << attrs.err;
    std::vector<std::string> expected;
    for (int row = 0; row < c.rows; ++row) {
      expected.push_back(std::string(static_cast<std::size_t>(c.columns), ' '));
      std::string grey;
      for (int col = 0; col < c.columns; ++col) grey += "07";
      expected.push_back(grey);
    }
    EXPECT_EQ(lines_of(attrs.out), expected);
    const std::string state = box.state();
    if (std::string_view(c.name) == "80x25") {
      // A fresh 80x25 screen is what a state without screen lines holds.
      EXPECT_EQ(state.find("\nMODE "), std::string::npos) << state;
      EXPECT_EQ(state.find("\nROW "), std::string::npos) << state;
    } else {
      EXPECT_NE(
          state.find(std::string("\nMODE ") + c.name + "\nCURSOR 1 1\nSHAPE " + c.shape + "\n"),
          std::string::npos)
          << state;
    }
  }
}

// Without --session dosrun prepares, and runs its program in, the session
// PKTBX_SESSION names; --session goes before it.
TEST(DosrunEndToEnd, WithoutSessionItTakesTheOneOfTheEnvironment) {
  const ListBox box;
  const e2e::TempDir elsewhere;
  const std::string session = elsewhere / "s";
  const std::string drive = "C=" + box.drive().path();
  const e2e::RunOptions in_session{.cwd = box.drive().path(),
                                   .env = {{"PKTBX_SESSION", session}, {"COMSPEC", std::nullopt}}};
  const auto where = [&] { return e2e::run("dosrun", {"--session", session, "--where"}).out; };

  const e2e::Result prepared =
      e2e::run("dosrun", {"--drive", drive, "--cd", "C:\\BOX"}, in_session);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  ASSERT_TRUE(elsewhere.exists("s/state")) << "no session made where PKTBX_SESSION says";
  EXPECT_NE(elsewhere.read("s/state").find("\nDIRECTORY C \\BOX\n"), std::string::npos);
  EXPECT_EQ(where(), "C:\\BOX\n");

  const e2e::Result cd = e2e::run("dosrun", {"command", "/C cd\\"}, in_session);
  ASSERT_EQ(cd.status, 0) << cd.err;
  EXPECT_EQ(where(), "C:\\\n");

  const e2e::Result shown =
      e2e::run("dosrun", {"/bin/sh", "-c", "echo \"$PKTBX_SESSION\""}, in_session);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, session + "\n");

  // The session of the command line, not the one of the environment.
  const e2e::Result own = e2e::run(
      "dosrun", {"--session", box.session(), "--drive", drive, "--cd", "C:\\BOX"}, in_session);
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(box.where(), "C:\\BOX\n");
  EXPECT_EQ(where(), "C:\\\n");
}

}  // namespace

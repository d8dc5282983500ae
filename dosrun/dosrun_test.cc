#include "dosrun/dosrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dosrun {
namespace {

TEST(DosrunTest, OptionsStopAtTheProgram) {
  const Options o =
      parse_arguments({"--session", "S", "--drive", "C=/srv", "--drive=D=/tmp", "--cd", "C:\\BOX",
                       "--mode", "80x50", "command", "--cd", "/C dir"});
  EXPECT_EQ(o.session, "S");
  EXPECT_EQ(o.drives, (std::vector<std::string>{"C=/srv", "D=/tmp"}));
  EXPECT_EQ(o.cd, "C:\\BOX");
  EXPECT_EQ(o.mode, "80x50");
  // Words after the program are its own, even when they look like options.
  EXPECT_EQ(o.program, (std::vector<std::string>{"command", "--cd", "/C dir"}));
  EXPECT_EQ(parse_arguments({"--", "--odd-name", "x"}).program,
            (std::vector<std::string>{"--odd-name", "x"}));
  EXPECT_TRUE(parse_arguments({"--drive", "C=/srv"}).program.empty());
}

TEST(DosrunTest, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "command"},
      {"--session"},
      {"--session", ""},
      {"--screen=yes", "--session", "S"},
      {"--session", "S", "--screen", "--where"},
      {"--session", "S", "--attrs"},
      {"--session", "S", "--screen", "command"},
      {"--session", "S", "--where", "--cd", "C:\\"},
  };
  for (const auto& arguments : cases) {
    EXPECT_THROW(parse_arguments(arguments), UsageError) << arguments.front();
  }
}

TEST(DosrunTest, ScreenText) {
  dos::Screen screen(dos::VideoMode::co40x25);
  screen.write("Hi  ", 0x1F);
  const std::string plain = screen_text(screen, false);
  EXPECT_EQ(plain, "Hi\n" + std::string(24, '\n'));
  const std::string attrs = screen_text(screen, true);
  std::string expected_attrs = "1F1F1F1F";
  for (int i = 4; i < 40; ++i) expected_attrs += "07";
  EXPECT_EQ(attrs.substr(0, 41), "Hi" + std::string(38, ' ') + "\n");
  EXPECT_EQ(attrs.substr(41, 81), expected_attrs + "\n");
  EXPECT_EQ(attrs.size(), 25u * (41 + 81));
}

TEST(DosrunTest, WhereText) {
  dos::Session session;
  session.drives['C'] = "/";
  session.drives['D'] = "/srv";
  session.current_drive = 'D';
  session.directories['D'] = "\\box\\Mail";
  EXPECT_EQ(where_text(session), "D:\\BOX\\MAIL\n");
  session.current_drive = 'C';
  EXPECT_EQ(where_text(session), "C:\\\n");
}

}  // namespace
}  // namespace dosrun

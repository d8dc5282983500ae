// mbxlist as the host program starts it: through dosrun, in a session of
// its own, on a box in a temporary folder.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/config_testing.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

namespace {

std::string config(const std::string& output = "C:\\BOX") {
  return common::testing::config_file("C:\\BOX", output);
}

std::string record(unsigned char number_byte, const std::string& from, const std::string& to,
                   const std::string& date, const std::string& subject) {
  std::string r(128, ' ');
  r[0] = 'B';
  r[2] = static_cast<char>(number_byte);
  r.replace(14, from.size(), from);
  r.replace(21, to.size(), to);
  r.replace(28, date.size(), date);
  r.replace(35, subject.size(), subject);
  return r;
}

// Number bytes 176, 177, 179, 2, 2, 40: four listed records.
std::string directory() {
  return record(176, "PA3ABC", "ALL", "011226", "Vergadering vrijdag") +
         record(177, "PE1XYZ", "ALL", "031226", "Nieuwe digipeater in de lucht") +
         record(179, "PD0QRS", "PA3ABC", "071226", "Antenne te koop") +
         record(2, "PA3ABC", "PE1XYZ", "121226", "Re: Antenne te koop") +
         record(2, "PE1XYZ", "ALL", "131226", "Niet in het menu") +
         record(40, "PE1XYZ", "ALL", "141226", "Ook niet");
}

std::string menu(const std::vector<std::string>& numbers) {
  const std::string head = "Maak Uw keuze met //lees nummer (maximaal 5 stuks!)\r\n";
  const std::vector<std::string> rest = {
      "     PA3ABC   PE1XYZ       121226    Re: Antenne te koop          \r\n",
      "     PD0QRS   PA3ABC       071226    Antenne te koop              \r\n",
      "     PE1XYZ   ALL          031226    Nieuwe digipeater in de lucht\r\n",
      "     PA3ABC   ALL          011226    Vergadering vrijdag          \r\n",
  };
  std::string text = head + "\r\n";
  for (std::size_t i = 0; i < rest.size(); ++i) text += " " + numbers[i] + rest[i];
  return text + "\r\n" + head + "PKT_BX>\r\n";
}

struct Box {
  e2e::TempDir dir;
  e2e::TempDir session_dir;
  std::string session = session_dir / "s";

  Box() {
    dir.write("BOX/pkt_bx.cfg", config());
    dir.write("BOX/pkthost.dms", directory());
    for (const char* name : {"00001201.MES", "00001200.MES", "00001203.MES"}) {
      dir.write(std::string("BOX/mail/") + name, "From PA3ABC\r\nHallo\r\n");
    }
  }

  e2e::Result run() {
    return e2e::run(
        "dosrun",
        {"--session", session, "--drive", "C=" + dir.path(), "--cd", "C:\\BOX", "mbxlist"},
        {.cwd = dir.path(), .env = {{"COMSPEC", std::nullopt}}});
  }

  // The screen's rows, trailing blanks removed.
  std::vector<std::string> screen() {
    const e2e::Result shown =
        e2e::run("dosrun", {"--session", session, "--screen"}, {.cwd = dir.path()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> rows;
    std::istringstream in(shown.out);
    for (std::string row; std::getline(in, row);) {
      row.erase(row.find_last_not_of(" \r") + 1);
      rows.push_back(row);
    }
    return rows;
  }
};

std::string at(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }

TEST(MbxlistEndToEnd, WritesTheMenuFileAndShowsTheBanner) {
  Box box;
  const e2e::Result result = box.run();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(box.dir.read("BOX/pkthost.txt"), menu({"1282", "1203", "1201", "1200"}));
  EXPECT_FALSE(box.dir.exists("BOX/lijst.sqf"));
  EXPECT_FALSE(box.dir.exists("BOX/LIJST.SQF"));

  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[1], at(22, "PKT_BX  Ver. 1.3     QQ9ZZZ"));
  EXPECT_EQ(rows[3], at(26, "Een ogenblikje aub!"));
  EXPECT_EQ(rows[7], "");
}

TEST(MbxlistEndToEnd, AnEmptyMailStoreGivesBase0) {
  Box box;
  for (const char* name : {"00001201.MES", "00001200.MES", "00001203.MES"}) {
    std::remove((box.dir / (std::string("BOX/mail/") + name)).c_str());
  }
  const e2e::Result result = box.run();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(box.dir.read("BOX/pkthost.txt"), menu({"82", "3", "1", "0"}));
}

TEST(MbxlistEndToEnd, WithoutConfigurationShows53AndTouchesNothing) {
  Box box;
  std::remove((box.dir / "BOX/pkt_bx.cfg").c_str());
  const std::vector<std::string> before = box.dir.tree();
  const e2e::Result result = box.run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(box.dir.tree(), before);

  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[7], at(18, "Fout  53  is opgetreden;controleer de CFG-file."));
  EXPECT_EQ(rows[8], at(28, "U verlaat nu het programma."));
}

TEST(MbxlistEndToEnd, AMissingOutputFolderIs76) {
  Box box;
  box.dir.write("BOX/pkt_bx.cfg", config("C:\\NOPE"));
  const e2e::Result result = box.run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(box.dir.exists("NOPE"));
  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[7], at(18, "Fout  76  is opgetreden;controleer de CFG-file."));
}

}  // namespace

// mbxlist as the host program starts it: through dosrun, in a session of
// its own, on a box in a temporary folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/texts.h"

namespace {

using e2e::crlf;
using e2e::screen_row;

// Number bytes 176, 177, 179, 2, 2, 40: four listed records.
const std::vector<e2e::Record> kRecords = {
    {176, "Vergadering vrijdag", "PA3ABC", "ALL", "011226"},
    {177, "Nieuwe digipeater in de lucht", "PE1XYZ", "ALL", "031226"},
    {179, "Antenne te koop", "PD0QRS", "PA3ABC", "071226"},
    {2, "Re: Antenne te koop", "PA3ABC", "PE1XYZ", "121226"},
    {2, "Niet in het menu", "PE1XYZ", "ALL", "131226"},
    {40, "Ook niet", "PE1XYZ", "ALL", "141226"},
};

// Builds the whole expected menu file. The rows run opposite to kRecords, so numbers[0] belongs to
// the fourth record and numbers[3] to the first; numbers must hold at least four entries, as the
// loop indexes it by row without a check.
std::string menu(const std::vector<std::string>& numbers) {
  const std::vector<std::string> rest = {
      "     PA3ABC   PE1XYZ       121226    Re: Antenne te koop          \r\n",
      "     PD0QRS   PA3ABC       071226    Antenne te koop              \r\n",
      "     PE1XYZ   ALL          031226    Nieuwe digipeater in de lucht\r\n",
      "     PA3ABC   ALL          011226    Vergadering vrijdag          \r\n",
  };
  std::string text = crlf(e2e::kMenuPrompt) + "\r\n";
  for (std::size_t i = 0; i < rest.size(); ++i) text += " " + numbers[i] + rest[i];
  return text + "\r\n" + crlf(e2e::kMenuPrompt) + crlf(e2e::kMenuEnd);
}

// 1200 is the lowest of these and also the number expected for the oldest record, byte 176. It
// stands neither first nor last here.
constexpr int kMessages[] = {1201, 1200, 1203};

struct ListBox : e2e::Box {
  ListBox() {
    write_config();
    write_directory(kRecords);
    for (const int number : kMessages) write_message(number, "From PA3ABC\r\nHallo\r\n");
  }
};

TEST(MbxlistEndToEnd, WritesTheMenuFileAndShowsTheBanner) {
  const ListBox box;
  const e2e::Result result = box.dosrun({"mbxlist"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Each number is 1200 plus the distance of the record's byte from 176, counted modulo 256: 177
  // gives 1201, 179 gives 1203, and 2 has wrapped, so 2 + 256 - 176 = 82 gives 1282.
  EXPECT_EQ(box.drive().read("BOX/pkthost.txt"), menu({"1282", "1203", "1201", "1200"}));
  // Both spellings are checked because file names on the Linux side differ by case.
  EXPECT_FALSE(box.drive().exists("BOX/lijst.sqf"));
  EXPECT_FALSE(box.drive().exists("BOX/LIJST.SQF"));

  const std::vector<std::string> rows = box.screen();
  // Stops the test here on a short screen, as the row constants count from 1 and index the vector
  // below.
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[e2e::kBanner.row - 1], screen_row(e2e::kBanner));
  EXPECT_EQ(rows[e2e::kPleaseWait.row - 1], screen_row(e2e::kPleaseWait));
  EXPECT_EQ(rows[e2e::kFaultRow - 1], "");
}

TEST(MbxlistEndToEnd, AnEmptyMailStoreGivesBase0) {
  const ListBox box;
  for (const int number : kMessages) box.drive().remove(e2e::message_file(number));
  const e2e::Result result = box.dosrun({"mbxlist"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The same distances as with messages present, now added to 0: byte 2 gives 82 and byte 176
  // gives 0.
  EXPECT_EQ(box.drive().read("BOX/pkthost.txt"), menu({"82", "3", "1", "0"}));
}

TEST(MbxlistEndToEnd, WithoutConfigurationShows53AndTouchesNothing) {
  const ListBox box;
  box.drive().remove("BOX/pkt_bx.cfg");
  // Taken after the configuration is removed, so that only changes made by the run itself can
  // differ.
  const std::vector<std::string> before = box.drive().tree();
  const e2e::Result result = box.dosrun({"mbxlist"});
  // The fault shows on the screen alone; the exit status stays 0.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(box.drive().tree(), before);

  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[e2e::kFaultRow - 1], e2e::fault_row(53));
  EXPECT_EQ(rows[e2e::kLeaving.row - 1], screen_row(e2e::kLeaving));
}

TEST(MbxlistEndToEnd, AMissingOutputFolderIs76) {
  const ListBox box;
  box.write_config("C:\\NOPE");
  const e2e::Result result = box.dosrun({"mbxlist"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The run must report the folder, not create it.
  EXPECT_FALSE(box.drive().exists("NOPE"));
  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[e2e::kFaultRow - 1], e2e::fault_row(76));
}

}  // namespace

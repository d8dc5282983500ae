#include "reader/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"
#include "reader/test_box.h"

namespace reader {
namespace {

using testing::Box;
using testing::kOtherError;

constexpr std::string_view kClosing = "PKT-BX>\r\n";

struct Row {
  std::string name;
  std::string file;    // the message file 00000001.MES
  std::string output;  // temp.txt before its closing line
};

// Each row's message file, read alone, gives its lines of the output file.
TEST(Messages, MessageFileBecomesOutputLines) {
  const std::vector<Row> rows = {
      {"from first", "From: A\r\nTekst\r\n", "From: A\r\nTekst\r\n"},
      {"no from", "Via: x\r\nTo: y\r\n", "\r\n\r\n"},
      {"header blanked", "Via: relay\r\nTo: ALL\r\nFrom: ABC\r\nHallo\r\n",
       "\r\n\r\nFrom: ABC\r\nHallo\r\n"},
      {"Fromage", "Via\r\nFromage\r\nX\r\n", "\r\nFromage\r\nX\r\n"},
      {"capitals and small letters", "FROM ABC\r\nfrom abc\r\nFrom x\r\n", "\r\n\r\nFrom x\r\n"},
      {"short", "Fro\r\nFrom\r\n", "\r\nFrom\r\n"},
      {"indented", "Via\r\n   \tFrom x  \r\n", "\r\nFrom x\r\n"},
      {"only the first from counts", "From a\r\nVia\r\nFrom b\r\n", "From a\r\nVia\r\nFrom b\r\n"},
      {"comma", "From x\r\nHallo, hoe gaat het\r\n", "From x\r\nHallo\r\nhoe gaat het\r\n"},
      {"blanks around", "From\r\n   tekst   \r\n", "From\r\ntekst\r\n"},
      {"tabs inside and at the end stay", "From\r\na\t b\t\r\n", "From\r\na\t b\t\r\n"},
      {"quoted across lines", "From\r\n\"een\r\ntwee, drie\"\r\nvier\r\n",
       "From\r\neen\r\ntwee, drie\r\nvier\r\n"},
      {"quoted then comma", "From\r\n\"a\"  ,b\r\n", "From\r\na\r\nb\r\n"},
      {"quote to the end", "From\r\n\"open\r\n", "From\r\nopen\r\n\r\n"},
      {"LF only", "From a\nb\nc,d\n", "From abc\r\nd\r\n"},
      {"LF then CR is no line end", "From a\n\rb\r\nc\r\n", "From ab\r\nc\r\n"},
      {"empty lines", "From\r\n\r\n\r\nx", "From\r\n\r\n\r\nx\r\n"},
      {"empty file", "", ""},
      {"Ctrl-Z first",
       "\x1A"
       "From x\r\n",
       ""},
      {"Ctrl-Z ends the file", "From x\r\n\x1Ay\r\n", "From x\r\n"},
      {"NUL dropped", std::string("Fr\0om x\r\n", 9), "From x\r\n"},
      {"long line not wrapped", "From " + std::string(300, 'x') + "\r\n",
       "From " + std::string(300, 'x') + "\r\n"},
  };
  for (const Row& row : rows) {
    Box box;
    box.message("00000001", row.file);
    box.run({"1"});
    EXPECT_EQ(box.console(), "") << row.name;
    EXPECT_EQ(box.output(), row.output + std::string(kClosing)) << row.name;
  }
}

TEST(Messages, ManyItemsAreReadWhole) {
  Box box;
  std::string file;
  for (int i = 0; i < 2000; ++i) file += "From " + std::to_string(i) + "\r\n";
  box.message("00000001", file);
  box.run({"1"});
  EXPECT_EQ(box.output(), file + std::string(kClosing));
}

// Reads the messages of the numbers on a box's machine, at its root; the
// number raised, or 0.
int read_error(Box& box, const MessageNumbers& numbers) {
  int number = 0;
  box.machine.edit_session([](dos::Session& s) { s.directories.erase('C'); });
  box.machine.run([&](dos::Dos& dos) {
    try {
      read_messages(dos, numbers, "C:\\BOX");
    } catch (const common::RunError& e) {
      number = e.number;
    }
  });
  return number;
}

// Items of 16 KiB, so the limit falls on an item's edge.
std::string big_message(int items) {
  std::string text;
  for (int i = 0; i < items; ++i) text += std::string(16 * 1024, 'x') + "\r\n";
  return text;
}

TEST(Messages, TheRunKeepsSixteenMebibytesAtMost) {
  Box box;
  const MessageNumbers four = {"00000001", "00000001", "00000001", "00000001", "00000000"};
  box.message("00000001", big_message(256));  // a quarter of the limit
  EXPECT_EQ(read_error(box, four), 0);
  box.message("00000001", big_message(256) + "x\r\n");
  EXPECT_EQ(read_error(box, four), common::kOutOfStringSpace);
}

TEST(Messages, EndlessEmptyItemsRunOutOfStringSpace) {
  Box box;
  box.message("00000001", std::string(kMaxKeptItems + 1, ','));
  EXPECT_EQ(read_error(box, {"00000001"}), common::kOutOfStringSpace);
}

TEST(Messages, AnItemOverTheLongestIsIllegal) {
  Box box;
  box.message("00000001", std::string(32767, 'x') + "\r\n");
  EXPECT_EQ(read_error(box, {"00000001"}), 0);
  box.message("00000001", std::string(32768, 'x') + "\r\n");
  EXPECT_EQ(read_error(box, {"00000001"}), common::kIllegalFunctionCall);
}

TEST(Messages, PathsBelowTheRoot) {
  EXPECT_EQ(message_path("C:\\BOX", "00001203"), "BOX\\MAIL\\00001203.MES");
  EXPECT_EQ(message_path("C:\\", "00001203"), "\\MAIL\\00001203.MES");
  EXPECT_EQ(output_path("C:\\PKT\\OUT"), "PKT\\OUT\\temp.txt");
  EXPECT_EQ(output_path("C:"), "\\temp.txt");
}

TEST(Messages, ANumberWithASeparatorIsABadName) {
  for (const std::string_view number : {"..\\..\\AB", "00000A/B", "\\0000000"}) {
    try {
      message_path("C:\\BOX", number);
      ADD_FAILURE() << number;
    } catch (const common::RunError& e) {
      EXPECT_EQ(e.number, common::kBadFileName) << number;
    }
  }
}

TEST(Messages, DiskFullKeepsWhatFitted) {
  Box box;
  const std::string expected = "From: ABC\r\nHallo allemaal\r\nPKT-BX>\r\n";
  box.message("00000001", "From: ABC\r\nHallo allemaal\r\n");
  box.machine.fs.set_disk_full_after(15);
  box.run({"1"});
  EXPECT_EQ(box.console(), kOtherError);
  EXPECT_EQ(box.output(), expected.substr(0, 15));
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx"));
}

TEST(Messages, DiskFullInALongOutputLeavesNoClosingLine) {
  Box box;
  std::string file;
  for (int i = 0; i < 5000; ++i) file += "From regel " + std::to_string(i) + "\r\n";
  box.message("00000001", file);
  box.machine.fs.set_disk_full_after(40000);
  box.run({"1"});
  EXPECT_EQ(box.console(), kOtherError);
  EXPECT_EQ(box.output(), file.substr(0, 40000));
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx"));
}

}  // namespace
}  // namespace reader

#include "reader/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// What the driver does with the numbers on a box's machine, at its root:
// the messages read into the output, which is then put in place. The number
// raised, or 0.
int read_error(Box& box, const MessageNumbers& numbers, std::string_view output = "C:\\BOX") {
  int number = 0;
  box.machine.edit_session([](dos::Session& s) { s.directories.erase('C'); });
  box.machine.run([&](dos::Dos& dos) {
    try {
      ReaderOutput out(dos, output);
      read_messages(dos, numbers, "C:\\BOX", out);
      out.finish();
      out.put_in_place();
    } catch (const common::RunError& e) {
      number = e.number;
    }
  });
  return number;
}

// The run's memory does not grow with its messages, so no size is too
// large: neither the bytes nor the number of items.
TEST(Messages, LargeMessagesAreReadWhole) {
  struct Case {
    const char* name;
    std::string file;
    std::string output;  // of one message
  };
  std::string big;
  for (int i = 0; big.size() < 8 * 1024 * 1024; ++i) {
    big += "From regel " + std::to_string(i) + " " +
           std::string(static_cast<std::size_t>(i % 90 + 1), 'x') + "\r\n";
  }
  std::string line_ends;
  for (int i = 0; i < 4 * 1024 * 1024 + 1; ++i) line_ends += "\r\n";
  const std::vector<Case> cases = {
      {"five times 8 MiB", big, big},
      {"more than four million items", std::string(4 * 1024 * 1024 + 1, ','), line_ends},
  };
  for (const Case& c : cases) {
    Box box;
    box.message("00000001", c.file);
    box.run({"1", "1", "1", "1", "1"});
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += c.output;
    EXPECT_EQ(box.console(), "") << c.name;
    EXPECT_TRUE(box.output() == expected + std::string(kClosing)) << c.name;
  }
}

TEST(Messages, AnItemOverTheLongestIsIllegal) {
  Box box;
  box.message("00000001", std::string(32767, 'x') + "\r\n");
  EXPECT_EQ(read_error(box, {"00000001"}), 0);
  box.message("00000001", std::string(32768, 'x') + "\r\n");
  EXPECT_EQ(read_error(box, {"00000001"}), common::kIllegalFunctionCall);
}

// The output's own failures wait for the reading: a message that cannot be
// read is the request's failure, whatever became of the output.
TEST(Messages, TheOutputsFailureWaitsForTheReading) {
  struct Case {
    const char* name;
    std::string output_directory;
    std::uint64_t room;  // on the disk
    std::string third;   // the third message, or "" for none
    int number;
    std::string output;  // temp.txt afterwards
  };
  // Longer than a block, so that part of it is written before the rest is
  // read.
  std::string first = "From: A\r\n";
  while (first.size() < 300'000) first += std::string(60, 'a') + "\r\n";
  const std::string second = "From: B\r\nTweede\r\n";
  const std::string all = first + second + second + std::string(kClosing);
  const std::string old = "oud\r\n";
  const std::string too_long = "From\r\n" + std::string(40'000, 'x');
  const std::vector<Case> cases = {
      {"no output folder", "C:\\UIT", 1'000'000'000, second, common::kPathNotFound, old},
      {"no output folder, no third message", "C:\\UIT", 1'000'000'000, "", common::kFileNotFound,
       old},
      {"a full disk", "C:\\BOX", 1000, second, common::kDiskFull, all.substr(0, 1000)},
      {"a full disk at the end", "C:\\BOX", all.size() - 3, second, common::kDiskFull,
       all.substr(0, all.size() - 3)},
      {"a full disk, no third message", "C:\\BOX", 1000, "", common::kFileNotFound, old},
      {"a full disk, an item too long", "C:\\BOX", 1000, too_long, common::kIllegalFunctionCall,
       old},
  };
  for (const Case& c : cases) {
    Box box;
    box.message("00000001", first);
    box.message("00000002", second);
    if (!c.third.empty()) box.message("00000003", c.third);
    box.write("/c/BOX/temp.txt", old);
    box.machine.fs.set_disk_full_after(c.room);
    EXPECT_EQ(read_error(box, {"00000001", "00000002", "00000003"}, c.output_directory), c.number)
        << c.name;
    EXPECT_TRUE(box.output() == c.output) << c.name;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx")) << c.name;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << c.name;
  }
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

// The output holds what fitted on the disk, whether the disk fills within
// the first block of lines or a later one, and is without the closing line.
TEST(Messages, DiskFullKeepsWhatFitted) {
  struct Case {
    std::string file;
    std::uint64_t room;
  };
  std::string long_file;
  for (int i = 0; i < 5000; ++i) long_file += "From regel " + std::to_string(i) + "\r\n";
  std::string blocks_file;
  for (int i = 0; blocks_file.size() < 1'000'000; ++i) {
    blocks_file += "From regel " + std::to_string(i) + "\r\n";
  }
  const std::vector<Case> cases = {
      {"From: ABC\r\nHallo allemaal\r\n", 15},
      {long_file, 40000},
      {blocks_file, 600'001},
  };
  for (const Case& c : cases) {
    Box box;
    box.message("00000001", c.file);
    box.machine.fs.set_disk_full_after(c.room);
    box.run({"1"});
    EXPECT_EQ(box.console(), kOtherError) << c.room;
    EXPECT_TRUE(box.output() == (c.file + std::string(kClosing)).substr(0, c.room)) << c.room;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx")) << c.room;
  }
}

}  // namespace
}  // namespace reader

// One table of cases, each run on both builds of the programs: the Linux one
// through dosrun and the DOS one in DOSBox. A case holds when both leave the
// same console lines, the same current directory, the same files on drive C:
// (the menu file and the reader output file among them, and every file they
// should not touch) and the same text screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/dosbox/builds.h"
#include "tests/dosbox/settings.h"
#include "tests/texts.h"

namespace {

using dosbox::File;
using dosbox::Step;
using e2e::crlf;

namespace fs = std::filesystem;

// A case's box is the sample box with some files left out and others added
// or put in their place; it is made when the case runs.
struct Case {
  std::string name;
  std::set<std::string> without;
  std::vector<File> with;
  std::vector<Step> steps;
  // What each step should write to the console, so that two builds that
  // both do nothing do not pass as agreeing.
  std::vector<std::string> consoles;
};

// The bundled sample box, as C:\BOX.
std::vector<File> sample_box() {
  const fs::path top = fs::path(dosbox::source_tree()) / "sample/box";
  std::vector<File> box = {{"BOX/", ""}};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    const std::string path = "BOX/" + fs::relative(entry.path(), top).string();
    if (entry.is_directory()) {
      box.push_back({path + "/", ""});
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      box.push_back({path, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
  }
  return box;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<File> box_of(const Case& row) {
  std::vector<File> box;
  for (File& file : sample_box()) {
    const bool replaced = std::any_of(row.with.begin(), row.with.end(),
                                      [&](const File& other) { return other.path == file.path; });
    if (!row.without.contains(file.path) && !replaced) box.push_back(std::move(file));
  }
  box.insert(box.end(), row.with.begin(), row.with.end());
  return box;
}

// pkt_bx.cfg with the three items the programs read as given, the other nine
// as placeholders.
File config(const std::string& mailbox, const std::string& output, const std::string& limit) {
  std::string text;
  for (int item = 1; item <= 12; ++item) {
    const std::string line = item == 5    ? mailbox
                             : item == 7  ? output
                             : item == 12 ? limit
                                          : "Regel " + std::to_string(item);
    text += crlf(line);
  }
  return {"BOX/pkt_bx.cfg", text};
}

File message(int number, const std::string& text) {
  std::string name = std::to_string(number);
  name.insert(0, 8 - name.size(), '0');
  return {"BOX/mail/" + name + ".MES", text};
}

// One long item, then a few ordinary lines.
std::string long_item_message(std::size_t length) {
  std::string item;
  for (std::size_t i = 0; i < length; ++i) item += static_cast<char>('a' + i % 26);
  return "Via: PI8ABC\r\nFrom: PA3ABC\r\n" + item + "\r\nNa het lange stuk\r\nnog een regel\r\n";
}

// Many lines with commas and quotes in them, about a megabyte in all.
std::string megabyte_message() {
  std::string text = "Via: PI8ABC\r\nTo: ALL\r\nFrom: PE1XYZ\r\n";
  for (int line = 0; text.size() < (1u << 20); ++line) {
    const std::string number = std::to_string(line);
    text += line % 7 == 0 ? "\"Regel " + number + ", tussen quotes\"\r\n"
                          : "Regel " + number + " van het grote bericht, deel " +
                                std::to_string(line % 13) + "  \r\n";
  }
  return text;
}

// More records than are read, number bytes that rise by any step and fall
// (a wrap), records skipped for their "P", control characters and code page
// 437 letters in the texts, and a piece of a record at the end.
File long_directory() {
  std::string file;
  for (int record = 0; record < 300; ++record) {
    std::string text(128, ' ');
    text[0] = record % 11 == 5 ? 'P' : 'B';
    text[2] = static_cast<char>(record * 97 % 256);
    const std::string number = std::to_string(record);
    text.replace(14, 6, "PA" + std::string(4 - number.size(), '0') + number);
    text.replace(21, 3, "ALL");
    text.replace(28, 6, "211226");
    text.replace(35, 12, "Bericht " + number);
    text[48] = static_cast<char>(record % 32);
    text[49] = '\x82';
    file += text;
  }
  return {"BOX/pkthost.dms", file + "xyz"};
}

// Header items in every shape, "From" in the wrong case before the right
// one, quoted items with commas and line ends in them, tabs, a lone LF, a
// NUL and a Ctrl-Z with text behind it.
std::string items_message() {
  return std::string(
             "\"Via: PI8ABC, PI1XYZ\"\r\n"
             "FROM: nobody\r\n"
             "To: ALL,  CC: PE1XYZ\r\n"
             "Fromage: PA3ABC\r\n"
             "   Hallo, allemaal  \r\n"
             "\tTab voor\r\n"
             "\"Tot ziens,\r\n73\"  \r\n"
             "Een \"quote\" later, en verder\r\n"
             "lf\nalleen\r\n"
             "nul") +
         '\0' + "byte\r\n\x1A" + "nooit gezien\r\n";
}

// Messages 1000 to 3999, more than an interpreter in 64 KiB holds at once,
// made in an order far from name order.
constexpr int kManyMessages = 3000;

std::vector<File> many_messages() {
  std::vector<File> mail;
  for (int i = 0; i < kManyMessages; ++i) {
    const int number = 1000 + i * 1201 % kManyMessages;
    mail.push_back(message(number, "From: PA3ABC\r\nBericht " + std::to_string(number) + "\r\n"));
  }
  return mail;
}

// Their names in name order, as a bare listing shows them.
std::string many_message_names() {
  std::string names;
  for (int number = 1000; number < 1000 + kManyMessages; ++number) {
    names += "0000" + std::to_string(number) + ".MES\r\n";
  }
  return names;
}

// An earlier reader output file, which a failed request leaves as it is.
File old_output() { return {"BOX/temp.txt", "oud\r\n"}; }

std::vector<Case> cases() {
  const Step list{"mbxlist", {}};
  const std::string none;
  const std::string not_found = crlf(e2e::kNotFound);
  const std::string other = crlf(e2e::kOtherError);
  return {
      {"TheExchange", {}, {}, {list, {"mbxread", {"1203", "1282"}}}, {none, none}},
      {"AnEmptyMailStore",
       {"BOX/mail/00001200.MES", "BOX/mail/00001201.MES", "BOX/mail/00001203.MES",
        "BOX/mail/00001204.MES", "BOX/mail/00001282.MES", "BOX/mail/00001283.MES"},
       {},
       {list, {"mbxread", {"1200"}}},
       {none, not_found}},
      {"NoConfiguration", {"BOX/pkt_bx.cfg"}, {}, {list, {"mbxread", {"1203"}}}, {none, not_found}},
      {"NoOutputFolder",
       {},
       {config("MAILBOX=C:\\BOX", "UITVOER=C:\\NERGENS", "AANTAL=10")},
       {list, {"mbxread", {"1203"}}},
       {none, other}},
      {"NoMailbox", {}, {config("MAILBOX=", "UITVOER=C:\\BOX", "AANTAL=10")}, {list}, {none}},
      {"NoOutputDirectory",
       {},
       {config("MAILBOX=C:\\BOX", "UITVOER=", "AANTAL=10")},
       {list},
       {none}},
      {"AMenuLimitOfZero",
       {},
       {config("MAILBOX=C:\\BOX", "UITVOER=C:\\BOX", "AANTAL=0")},
       {list},
       {none}},
      {"ALongMessageDirectory",
       {},
       {long_directory(), config("MAILBOX=C:\\BOX", "UITVOER=C:\\BOX", "AANTAL=300")},
       {list},
       {none}},
      {"AMenuLimitWithAFraction",
       {},
       {config("MAILBOX=C:\\BOX", "UITVOER=C:\\BOX", "AANTAL=2.5")},
       {list},
       {none}},
      {"ANegativeMenuLimit",
       {},
       {config("MAILBOX=C:\\BOX", "UITVOER=C:\\BOX", "AANTAL=-3")},
       {list},
       {none}},
      {"AMenuLimitWithAnExponent",
       {},
       {config("MAILBOX=C:\\BOX", "UITVOER=C:\\BOX", "AANTAL=3E0")},
       {list},
       {none}},
      {"AConfigurationWithLFLineEnds",
       {},
       {{"BOX/pkt_bx.cfg",
         "Regel 1\nRegel 2\nRegel 3\nRegel 4\nMAILBOX=C:\\BOX\nRegel 6\n"
         "UITVOER=C:\\BOX\nRegel 8\nRegel 9\nRegel 10\nRegel 11\nAANTAL=10\n"}},
       {list, {"mbxread", {"1203"}}},
       {none, other}},
      {"NoMessageDirectory", {"BOX/pkthost.dms"}, {}, {list}, {none}},
      {"AMissingMessageAmongSeveral",
       {},
       {old_output()},
       {{"mbxread", {"1203", "1999", "1282"}}},
       {not_found}},
      {"HeaderItemsQuotesAndCommas",
       {},
       {message(1300, items_message())},
       {{"mbxread", {"1300", "1203"}}},
       {none}},
      {"ARequestWithAZero", {}, {}, {{"mbxread", {"1203", "0", "1282"}}}, {none}},
      {"BadFileNames",
       {},
       {old_output()},
       {{"mbxread", {"12\\34"}}, {"mbxread", {"1/2"}}},
       {other, other}},
      {"OddRequests",
       {},
       {},
       {{"mbxread", {}},
        {"mbxread", {"1200", "1201", "1203", "1204", "1282", "1283"}},
        {"mbxread", {"abc", "1203"}},
        {"mbxread", {"0001203", "1282"}},
        {"mbxread", {"123456789"}}},
       {not_found, none, not_found, none, not_found}},
      {"AMessageOf20KB",
       {},
       {message(1300, long_item_message(20000))},
       {{"mbxread", {"1300"}}},
       {none}},
      {"AnItemOverTheLimit",
       {},
       {message(1300, long_item_message(40000))},
       {{"mbxread", {"1300"}}},
       {other}},
      // The list builder numbers the menu from the first message in name
      // order, and the interpreter lists every one of them in that order.
      {"AMailStoreOf3000Messages",
       {},
       many_messages(),
       {list, {"command", {"/C", "dir", "mail\\*.mes", "/on", "/b"}}},
       {none, many_message_names()}},
      {"AMessageOf1MB",
       {},
       {message(1300, megabyte_message())},
       {{"mbxread", {"1300", "1203"}}},
       {none}},
  };
}

std::vector<std::string> names_only_in(const std::map<std::string, std::string>& files,
                                       const std::map<std::string, std::string>& others) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files) {
    if (!others.contains(name)) names.push_back(name);
  }
  return names;
}

// A case by its name alone: its files may be a megabyte.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class BothBuilds : public testing::TestWithParam<Case> {};

TEST_P(BothBuilds, Agree) {
  const Case& row = GetParam();
  const std::vector<File> box = box_of(row);
  auto dos_run = std::async(std::launch::async, [&] { return dosbox::in_dosbox(box, row.steps); });
  const dosbox::Outcome linux_outcome = dosbox::on_linux(box, row.steps);
  EXPECT_EQ(linux_outcome.consoles, row.consoles) << "the Linux build";
  // No case gives the programs a file of theirs to replace: every file it
  // makes stays as it was.
  for (const File& file : box) {
    const auto kept = linux_outcome.files.find(upper(file.path));
    EXPECT_TRUE(kept != linux_outcome.files.end() && kept->second == file.content)
        << file.path << " is gone or changed in the Linux build";
  }
  const dosbox::Outcome dos = dos_run.get();

  // Told apart as text_difference does, a step at a time: a listing of
  // thousands of lines does not end up whole in a message.
  ASSERT_EQ(dos.consoles.size(), linux_outcome.consoles.size());
  for (std::size_t i = 0; i < dos.consoles.size(); ++i) {
    EXPECT_EQ(dosbox::text_difference(linux_outcome.consoles[i], dos.consoles[i]), "")
        << "the console lines of step " << i + 1;
  }
  EXPECT_EQ(dos.where, linux_outcome.where) << "the current directory at the end";
  EXPECT_EQ(names_only_in(linux_outcome.files, dos.files), std::vector<std::string>())
      << "files of drive C: that only the Linux build leaves";
  EXPECT_EQ(names_only_in(dos.files, linux_outcome.files), std::vector<std::string>())
      << "files of drive C: that only the DOS build leaves";
  for (const auto& [name, content] : linux_outcome.files) {
    const auto other = dos.files.find(name);
    if (other != dos.files.end()) {
      EXPECT_EQ(dosbox::text_difference(content, other->second), "") << name;
    }
  }
  EXPECT_EQ(dosbox::screen_difference(linux_outcome.screen, dos.screen), "") << "the text screen";
}

INSTANTIATE_TEST_SUITE_P(Cases, BothBuilds, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

// mbxread as the host program starts it: through dosrun, with the user's
// request as its words, in a session of its own, on a box in a temporary
// folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/texts.h"

namespace {

using e2e::crlf;

// What temp.txt holds after a request for 1203 and 1282. The two bare line ends in front match the
// Via and To lines of 1203, which come before its From line; 1282 starts with From and adds none.
// The closing text comes once, after both messages.
std::string exchange_output() {
  return "\r\n\r\nFrom: PA3ABC\r\nHallo allemaal\r\nFrom: PE1XYZ\r\nKort bericht\r\n" +
         crlf(e2e::kReaderEnd);
}

struct ReadBox : e2e::Box {
  ReadBox() {
    write_config();
    write_message(1203, "Via: relay\r\nTo: ALL\r\nFrom: PA3ABC\r\nHallo allemaal\r\n");
    write_message(1282, "From: PE1XYZ\r\nKort bericht\r\n");
  }

  // Passes each requested number as a word of its own after the program's name, through dosrun.
  e2e::Result read(const std::vector<std::string>& request) const {
    std::vector<std::string> program = {"mbxread"};
    program.insert(program.end(), request.begin(), request.end());
    return dosrun(program);
  }
};

TEST(MbxreadEndToEnd, TheExchange) {
  const ReadBox box;
  const e2e::Result first = box.read({"1203", "1282"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(box.drive().read("BOX/temp.txt"), exchange_output());
  EXPECT_EQ(box.where(), "C:\\BOX\n");

  // 1203 still exists, so this request can be met only in part. The old temp.txt must survive
  // whole, and the run ends in the root instead of the output directory.
  box.drive().remove(e2e::message_file(1282));
  const e2e::Result second = box.read({"1203", "1282"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, crlf(e2e::kNotFound));
  EXPECT_EQ(box.drive().read("BOX/temp.txt"), exchange_output());
  EXPECT_EQ(box.where(), "C:\\\n");
}

TEST(MbxreadEndToEnd, AMissingMailStoreIsNotAMissingMessage) {
  const ReadBox box;
  // The store is still there with both messages, so only the number is unknown.
  const e2e::Result missing_message = box.read({"1204"});
  EXPECT_EQ(missing_message.status, 0) << missing_message.err;
  EXPECT_EQ(missing_message.out, crlf(e2e::kNotFound));

  box.drive().remove(e2e::message_file(1203));
  box.drive().remove(e2e::message_file(1282));
  // Comes after both messages are removed, so that the folder is empty by then.
  box.drive().remove("BOX/mail");
  const e2e::Result no_store = box.read({"1203"});
  EXPECT_EQ(no_store.status, 0) << no_store.err;
  EXPECT_EQ(no_store.out, crlf(e2e::kOtherError));
  EXPECT_FALSE(box.drive().exists("BOX/temp.txt"));
}

TEST(MbxreadEndToEnd, AMissingConfigurationLeavesTheDirectory) {
  const ReadBox box;
  box.drive().remove("BOX/pkt_bx.cfg");
  const e2e::Result result = box.read({"1203"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The same text as for a missing message, but the current directory differs: here it is C:\BOX,
  // after a missing message in TheExchange it is C:\.
  EXPECT_EQ(result.out, crlf(e2e::kNotFound));
  EXPECT_FALSE(box.drive().exists("BOX/temp.txt"));
  EXPECT_EQ(box.where(), "C:\\BOX\n");
}

TEST(MbxreadEndToEnd, TheRunEndsInTheOutputDirectory) {
  const ReadBox box;
  // The folder must exist before the run; the new configuration then sends temp.txt there and
  // decides where the run ends.
  box.drive().make_folder("UIT");
  box.write_config("C:\\UIT");
  const e2e::Result result = box.read({"1282"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(box.drive().read("UIT/temp.txt"),
            "From: PE1XYZ\r\nKort bericht\r\n" + crlf(e2e::kReaderEnd));
  EXPECT_EQ(box.where(), "C:\\UIT\n");
}

TEST(MbxreadEndToEnd, ARequestOpensNothingOutsideTheMailStore) {
  const ReadBox box;
  // From BOX/mail two steps up lead to the root of the drive, so the request below would reach
  // this very file if its path were followed.
  box.drive().write("AB.MES", "From geheim\r\n");
  box.drive().write("BOX/temp.txt", "oude uitvoer\r\n");
  const std::vector<std::string> before = box.drive().tree();
  const e2e::Result result = box.read({"..\\..\\AB"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, crlf(e2e::kOtherError));
  // Compared by content, besides the tree, to show that a refused request does not empty the
  // earlier output.
  EXPECT_EQ(box.drive().read("BOX/temp.txt"), "oude uitvoer\r\n");
  EXPECT_EQ(box.drive().tree(), before);
}

// Without COMSPEC (not set, or set and empty) mbxread runs \COMMAND.COM of
// the current drive for each of its three "cd\". Both drives hold the box
// and an interpreter that logs its words and goes on as the bundled one.
TEST(MbxreadEndToEnd, WithoutComspecItRunsCommandComOfTheCurrentDrive) {
  // An empty optional removes COMSPEC from the environment of the run; an empty string sets it to
  // nothing.
  struct Case {
    char current;
    std::optional<std::string> comspec;
  };
  const Case cases[] = {{'C', std::nullopt}, {'D', ""}, {'D', std::nullopt}, {'C', ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("current drive ") + c.current +
                 (c.comspec ? ", COMSPEC empty" : ", COMSPEC not set"));
    const ReadBox box;
    const e2e::TempDir d;
    // Copied after ReadBox has filled the folder, so both drives can serve the request and only
    // the place of the output tells which one did.
    std::filesystem::copy(box.drive() / "BOX", d / "BOX", std::filesystem::copy_options::recursive);
    // Writes an executable script that appends its word count and first word to a log named after
    // its drive, then replaces itself with the bundled interpreter, handing on all words
    // unchanged.
    const auto install = [&](const e2e::TempDir& drive, char letter) {
      const std::string log = box.tools() / (std::string(1, letter) + ".log");
      drive.write("COMMAND.COM",
                  "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >>'" + log + "'\nexec '" + e2e::bin_dir() +
                      "/command' \"$@\"\n",
                  0755);
    };
    install(box.drive(), 'C');
    install(d, 'D');
    const std::string current = std::string(1, c.current) + ":\\BOX";
    // Names no program: this call only sets up drive D and the current directory that the direct
    // run below relies on. COMSPEC is changed for that later run alone.
    const e2e::Result prepared = box.dosrun({"--drive", "D=" + d.path(), "--cd", current});
    ASSERT_EQ(prepared.status, 0) << prepared.err;

    const e2e::Result result = box.direct("mbxread", {"1282"}, {.env = {{"COMSPEC", c.comspec}}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const e2e::TempDir& on_current = c.current == 'C' ? box.drive() : d;
    const e2e::TempDir& other = c.current == 'C' ? d : box.drive();
    EXPECT_EQ(on_current.read("BOX/temp.txt"),
              "From: PE1XYZ\r\nKort bericht\r\n" + crlf(e2e::kReaderEnd));
    EXPECT_FALSE(other.exists("BOX/temp.txt"));
    const char other_letter = c.current == 'C' ? 'D' : 'C';
    const std::string log = std::string(1, c.current) + ".log";
    // One line for each "cd\", with /C and the command arriving as a single word, hence the count
    // 1. A missing log gives a readable text to compare instead of a failed read.
    EXPECT_EQ(box.tools().exists(log) ? box.tools().read(log) : "(did not run)",
              "1:/C cd\\\n1:/C cd\\\n1:/C cd\\\n");
    EXPECT_FALSE(box.tools().exists(std::string(1, other_letter) + ".log"))
        << "the interpreter of the other drive ran";
    // The drive letter must be unchanged too: with D current the run ends in D:\BOX.
    EXPECT_EQ(box.where(), current + "\n");
  }
}

}  // namespace

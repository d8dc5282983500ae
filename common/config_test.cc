/*
 * Runs read_config on an in-memory machine with generated configuration files and compares the
 * settings and the error number. config_file builds the text, the fixture's read puts it on the
 * machine and turns a RunError into an Outcome, and the table covers both dialects, short files
 * and shifted items.
 */
#include "common/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "dos/fake_host.h"

namespace common {
namespace {

constexpr Dialect kList = Dialect::list_builder;
constexpr Dialect kReader = Dialect::message_reader;

// A file whose line k is "Line k" unless a line is given for it.
std::string config_file(const std::vector<std::pair<int, std::string>>& lines, int count = 12,
                        const std::string& end = "\r\n") {
  std::string text;
  for (int k = 1; k <= count; ++k) {
    std::string line = "Line " + std::to_string(k);
    // A line given beyond `count` is never written: kGood with a count of 11 loses its limit.
    for (const auto& [number, given] : lines)
      if (number == k) line = given;
    text += line + end;
  }
  return text;
}

// The labels fill the columns that are skipped: eight characters before each directory, seven
// before the limit.
const std::vector<std::pair<int, std::string>> kGood = {
    {5, "Mailbox c:\\box"}, {7, "Output  c:\\out"}, {12, "Limiet 20"}};

// On an error `config` keeps its defaults, so failing cases expect empty directories and a limit
// of 0.
struct Outcome {
  Config config;
  int error = 0;
};

class ConfigTest : public testing::Test {
 protected:
  Outcome read(const std::optional<std::string>& file, Dialect dialect) {
    // nullopt leaves the file absent, which is not the same as an empty one.
    if (file) machine_.fs.add_file("/c/pkt_bx.cfg", *file);
    Outcome outcome;
    machine_.run([&](dos::Dos& d) {
      try {
        outcome.config = read_config(d, dialect);
      } catch (const RunError& e) {
        outcome.error = e.number;
      }
    });
    // Holds after a failure too, when read_config leaves before it reaches its own close.
    EXPECT_EQ(machine_.fs.open_files(), 0);
    return outcome;
  }

  dos::MemoryMachine machine_;
};

struct Case {
  const char* name;
  std::optional<std::string> file;
  Dialect dialect;
  std::string mailbox;
  std::string output;
  float limit = 0;
  int error = 0;
};

TEST_F(ConfigTest, Table) {
  // Drops the final CR LF, so the twelfth item is ended by the end of the file.
  const std::string twelve_unended = config_file(kGood).substr(0, config_file(kGood).size() - 2);
  const Case cases[] = {
      {"list builder", config_file(kGood), kList, "C:\\BOX", "C:\\OUT", 20},
      {"message reader ignores the limit", config_file(kGood), kReader, "C:\\BOX", "C:\\OUT", 0},
      {"missing", std::nullopt, kList, "", "", 0, kFileNotFound},
      {"eleven lines", config_file(kGood, 11), kList, "", "", 0, kInputPastEnd},
      {"LF-only lines", config_file(kGood, 12, "\n"), kReader, "", "", 0, kInputPastEnd},
      {"twelve lines, the last unended", twelve_unended, kList, "C:\\BOX", "C:\\OUT", 20},
      {"never read past line 12", config_file(kGood) + "\x1a,,\r\nmore\r\n", kList, "C:\\BOX",
       "C:\\OUT", 20},
      {"line 5 is all label", config_file({{5, "Mailbox:"}, {7, "Output  c:\\out"}}), kList, "",
       "C:\\OUT", 0},
      {"a umlaut, list builder", config_file({{5, "Mailbox c:\\ba\x84"}}), kList, "C:\\BA\x8E", ""},
      {"a umlaut, message reader", config_file({{5, "Mailbox c:\\ba\x84"}}), kReader, "C:\\BA\x84",
       ""},
      {"comma in line 5 shifts the items",
       config_file({{5, "Mailbox c:\\box,rest"}, {6, "Line 6  c:\\six"}, {11, "Line 11 -3"}}),
       kList, "C:\\BOX", "C:\\SIX", -3},
      {"leading blanks shift the label", config_file({{5, "   Mailbox c:\\box"}}), kList, "C:\\BOX",
       ""},
      {"trailing blanks, list builder", config_file({{7, "Output  c:\\out  "}}), kList, "",
       "C:\\OUT  "},
      {"trailing blanks, message reader", config_file({{7, "Output  c:\\out  "}}), kReader, "",
       "C:\\OUT"},
      {"hexadecimal limit", config_file({{12, "Limiet &H10"}}), kList, "", "", 16},
      {"limit of letters", config_file({{12, "Limiet twintig"}}), kList, "", "", 0},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read(c.file, c.dialect);
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(outcome.config.mailbox_directory, c.mailbox) << c.name;
    EXPECT_EQ(outcome.config.output_directory, c.output) << c.name;
    EXPECT_EQ(outcome.config.menu_limit, c.limit) << c.name;
    // One machine serves all cases, so a file left behind would still be there for the missing
    // case.
    if (machine_.fs.exists("/c/pkt_bx.cfg")) machine_.fs.remove("/c/pkt_bx.cfg");
  }
}

}  // namespace
}  // namespace common

/*
 * Tests parse_command over a table of typed lines, comparing the whole Command, so that both the
 * kind and the words kept have to match. The lines cover the names in mixed case, stray blanks and
 * control bytes, and words too many.
 */
#include "gate/command.h"

#include <gtest/gtest.h>

#include <string>

namespace gate {
namespace {

using Kind = Command::Kind;

// line is what the user typed, byte for byte; command is the full result expected.
struct Case {
  std::string line;
  Command command;
};

TEST(Command, KnowsEveryNameOfEveryCommand) {
  // A control byte inside a word vanishes and joins its halves, and one standing alone between
  // blanks leaves no word at all, so a line of just 01 is empty and not unknown. The literal with
  // 01 is split in two because the hex escape would otherwise swallow the digits 03. Names must
  // match whole: //lees1203 is unknown, and so is lijst without its slashes, though lees without
  // them is a name of its own.
  const Case cases[] = {
      {"//lees 1203 1282", {Kind::read, {"1203", "1282"}}},
      {"  LEES\t1203   1282  ", {Kind::read, {"1203", "1282"}}},
      {"r 5", {Kind::read, {"5"}}},
      {"R", {Kind::read, {}}},
      {"//LeEs 12\x01"
       "03 x\x7F",
       {Kind::read, {"1203", "x"}}},
      {"//lees 1203 \x1B 1282", {Kind::read, {"1203", "1282"}}},
      {"//lees \xE9\xFF", {Kind::read, {"\xE9\xFF"}}},
      {"//lijst", {Kind::list, {}}},
      {" l ", {Kind::list, {}}},
      {"//help", {Kind::help, {}}},
      {"H", {Kind::help, {}}},
      {"?", {Kind::help, {}}},
      {"//bye", {Kind::bye, {}}},
      {"//QUIT", {Kind::bye, {}}},
      {"b", {Kind::bye, {}}},
      {"Q", {Kind::bye, {}}},
      {"bye", {Kind::bye, {}}},
      {"//mijn", {Kind::own, {}}},
      {"LM", {Kind::own, {}}},
      {"//NIEUW", {Kind::news, {}}},
      {"n", {Kind::news, {}}},
      {"//tekenset utf-8", {Kind::charset, {"utf-8"}}},
      {"//Tekenset", {Kind::charset, {}}},
      {"//tekenset utf-8 latin1", {Kind::unknown, {}}},
      {"//mijn PA3ABC", {Kind::unknown, {}}},
      {"", {Kind::empty, {}}},
      {" \t ", {Kind::empty, {}}},
      {"\x01", {Kind::empty, {}}},
      {"lijst", {Kind::unknown, {}}},
      {"help", {Kind::unknown, {}}},
      {"quit", {Kind::unknown, {}}},
      {"//lees1203", {Kind::unknown, {}}},
      {"//bye now", {Kind::unknown, {}}},
      {"//dir", {Kind::unknown, {}}},
      {"1203", {Kind::unknown, {}}},
  };
  // The line is printed on a failure, since the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(parse_command(c.line), c.command) << c.line;
}

}  // namespace
}  // namespace gate

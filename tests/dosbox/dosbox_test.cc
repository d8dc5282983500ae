// The DOSBox runner on its own, with a stand-in program whose every trace is
// known, so that a case of the table that fails is the programs' fault and
// not the runner's.

#include "tests/dosbox/dosbox.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/dosbox/builds.h"
#include "tests/dosbox/text_screen.h"

namespace {

TEST(DosboxRunner, GathersEveryTraceOfAProgram) {
  const dosbox::Outcome outcome =
      dosbox::in_dosbox({{"BOX/", ""}, {"BOX/KEEP.TXT", "kept"}}, {{"standin", {"12", "ab"}}});

  EXPECT_EQ(outcome.consoles, std::vector<std::string>{"stand-in: 12 ab\r\n"});
  // The batch enters C:\BOX before the step, so the root here shows that a directory the program
  // changed to is picked up.
  EXPECT_EQ(outcome.where, "C:\\");
  const std::map<std::string, std::string> files = {
      {"BOX/", ""}, {"BOX/KEEP.TXT", "kept"}, {"STANDIN.TXT", "made\r\n"}};
  EXPECT_EQ(outcome.files, files);

  dosbox::TextScreen expected;
  expected.cells.assign(25, std::string());
  for (std::string& row : expected.cells) {
    for (int col = 0; col < 80; ++col) row += " \x07";
  }
  // Two bytes make a cell, so offset 8 is the fifth column, and index 2 is row 3. Four bytes
  // replace four, which keeps the row at 80 cells.
  expected.cells[2].replace(8, 4, "H\x1Fi\x1F");
  expected.cursor_row = 3;
  expected.cursor_col = 7;
  EXPECT_EQ(dosbox::screen_difference(expected, outcome.screen), "");
}

TEST(TextScreen, ASessionAndADumpOfTheSameScreenAgree) {
  std::string dump;
  // Cell 81 is 80 + 1, the second column of the second row, which the session text below gives as
  // B01F in ROW 2.
  for (int cell = 0; cell < 80 * 25; ++cell) dump += cell == 81 ? "\xB0\x1F" : " \x07";
  // The length is given because the zero page byte would otherwise end the text. Cursor bytes 1
  // and 2 count from 0 and match CURSOR 2 3.
  dump += std::string("\x03\x50\x19\x00\x01\x02\x06\x07", 8);
  std::string row;
  for (int col = 1; col <= 80; ++col) row += col == 2 ? "B01F" : "2007";
  const std::string state =
      "PKTBX SESSION 1\nDRIVE C /x\nCURRENT C\nMODE 80x25\nCURSOR 2 3\nSHAPE 6 7\n"
      "ROW 2 " +
      row + "\nEND\n";

  EXPECT_EQ(dosbox::screen_difference(dosbox::from_session(state), dosbox::from_dump(dump)), "");

  std::string cleared;
  for (int cell = 0; cell < 80 * 25; ++cell) cleared += " \x07";
  cleared += std::string("\x03\x50\x19\x00\x00\x00\x06\x07", 8);
  EXPECT_EQ(dosbox::screen_difference(dosbox::from_session("PKTBX SESSION 1\nEND\n"),
                                      dosbox::from_dump(cleared)),
            "");
  // Guards against a comparison that finds everything equal: here a cell and the cursor differ.
  EXPECT_NE(dosbox::screen_difference(dosbox::from_session(state), dosbox::from_dump(cleared)), "");
}

}  // namespace

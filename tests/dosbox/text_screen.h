#pragma once

#include <string>
#include <string_view>
#include <vector>

// A text screen as each build leaves it, in one form, so that the screen of a
// run in DOSBox (SCRDUMP's file) and of a run through dosrun (the session
// file) compare cell for cell.

namespace dosbox {

struct TextScreen {
  int columns = 80;
  int rows = 25;
  // Rows and columns from 1, as the session file has them.
  int cursor_row = 1;
  int cursor_col = 1;
  int shape_start = 6;
  int shape_end = 7;
  // One text per row: per cell its character and then its attribute.
  std::vector<std::string> cells;

  // The screen as lines to compare and to show: the mode, the cursor, and
  // for every row its characters (a byte outside printable ASCII as \xNN)
  // and its attributes in hex.
  std::vector<std::string> lines() const;
};

// SCRDUMP's file: 4,000 bytes of cells and then mode, columns, rows, page,
// cursor row, cursor column (from 0), shape start and end. Throws when the
// file is not that.
TextScreen from_dump(std::string_view bytes);

// dosrun's session file. Without its screen lines the screen is a fresh
// 80x25 one: blank, the cursor at the top left in its usual shape. Throws on
// a screen line it cannot read.
TextScreen from_session(std::string_view state);

// The lines in which two screens differ, "" when none do.
std::string screen_difference(const TextScreen& linux_screen, const TextScreen& dos_screen);

}  // namespace dosbox

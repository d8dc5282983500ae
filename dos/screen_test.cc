/*
 * Tests the screen by its cells and cursor and by the exact order of the observer calls. A
 * recording observer turns each call into a short string, so a whole sequence can be compared as
 * one list. Where a test attaches the recorder, or empties its list, decides which steps count.
 * The cases cover mode names, runs, wrapping, scrolling, mode changes and the limits on cursor and
 * restored cells.
 */
#include "dos/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos {
namespace {

class Recorder : public ScreenObserver {
 public:
  void cleared(const Screen&) override { events.push_back("cleared"); }
  void cells_changed(const Screen&, int row, int col, int count) override {
    // Gives "cells 3,5 x2" for two cells from row 3, column 5 on.
    events.push_back("cells " + std::to_string(row) + "," + std::to_string(col) + " x" +
                     std::to_string(count));
  }
  void scrolled(const Screen&) override { events.push_back("scrolled"); }
  void cursor_moved(const Screen& s) override {
    events.push_back("cursor " + std::to_string(s.cursor_row()) + "," +
                     std::to_string(s.cursor_col()));
  }
  std::vector<std::string> events;
};

TEST(VideoModes, NamesAndSizes) {
  struct Case {
    std::string text;
    VideoMode mode;
    int columns, rows;
    std::string name;
  } const cases[] = {
      {"80x25", VideoMode::co80x25, 80, 25, "80x25"},
      {"3", VideoMode::co80x25, 80, 25, "80x25"},
      {"40x25", VideoMode::co40x25, 40, 25, "40x25"},
      {"1", VideoMode::co40x25, 40, 25, "40x25"},
      {"80x43", VideoMode::co80x43, 80, 43, "80x43"},
      {"80x50", VideoMode::co80x50, 80, 50, "80x50"},
      {"mono", VideoMode::mono80x25, 80, 25, "mono"},
      {"7", VideoMode::mono80x25, 80, 25, "mono"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse_video_mode(c.text), c.mode) << c.text;
    EXPECT_EQ(columns_of(c.mode), c.columns);
    EXPECT_EQ(rows_of(c.mode), c.rows);
    EXPECT_EQ(video_mode_name(c.mode), c.name);
  }
  // Names match whole and in their exact case, so another case, a trailing blank or a number
  // outside the table gives nothing.
  for (const char* bad : {"", "80X25", "2", "80x24", "mono "}) {
    EXPECT_FALSE(parse_video_mode(bad)) << bad;
  }
}

TEST(Screen, WritesCellsInTheAttributeAndReportsRuns) {
  Screen s;
  Recorder r;
  s.set_observer(&r);
  s.set_cursor(3, 5);
  s.write("ab", 0x87);
  EXPECT_EQ(s.cell(3, 5), (Cell{'a', 0x87}));
  EXPECT_EQ(s.cell(3, 6), (Cell{'b', 0x87}));
  EXPECT_EQ(s.cell(3, 7), Cell{});
  EXPECT_EQ(s.cursor_col(), 7);
  // Both characters arrive as one run, and the cursor is reported once, after the cells.
  EXPECT_EQ(r.events, (std::vector<std::string>{"cursor 3,5", "cells 3,5 x2", "cursor 3,7"}));
}

TEST(Screen, CrLfAndWrapMoveTheCursor) {
  Screen s(VideoMode::co40x25);
  s.set_cursor(1, 39);
  s.write("xyz", kLightGrey);  // z wraps to the next row
  EXPECT_EQ(s.cell(1, 40).ch, 'y');
  EXPECT_EQ(s.cell(2, 1).ch, 'z');
  // The cursor stands at 2,2 after the z, and CR takes it back to 2,1.
  s.write("\r", kLightGrey);
  EXPECT_EQ(s.cursor_col(), 1);
  // a and b fill 2,1 and 2,2, leaving the cursor at 2,3; LF takes it to 3,3, where c lands.
  s.write("ab\nc", kLightGrey);  // LF keeps the column
  EXPECT_EQ(s.cell(3, 3).ch, 'c');
  s.write("\x07\x1a", kLightGrey);  // other control bytes are glyphs
  EXPECT_EQ(s.cell(3, 4).ch, 0x07);
  EXPECT_EQ(s.cell(3, 5).ch, 0x1a);
}

TEST(Screen, LastRowScrollsUp) {
  Screen s;
  Recorder r;
  s.set_cursor(1, 1);
  s.write("top", 0x1F);
  s.set_cursor(2, 1);
  s.write("second", 0x1F);
  s.set_cursor(25, 79);
  // Attached only now, so the writes that set the scene leave no events.
  s.set_observer(&r);
  s.write("ABC", 0x70);  // B fills the last cell, C goes on the new bottom row
  EXPECT_EQ(s.row_text(1).substr(0, 6), "second");
  EXPECT_EQ(s.cell(24, 79), (Cell{'A', 0x70}));
  EXPECT_EQ(s.cell(24, 80), (Cell{'B', 0x70}));
  EXPECT_EQ(s.cell(25, 1), (Cell{'C', 0x70}));
  // The rest of the scrolled-in row has the default attribute, not the 0x70 of the text.
  EXPECT_EQ(s.cell(25, 2), Cell{});
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_col(), 2);
  // A and B are reported on row 25 before the scroll moves them to row 24; C then starts a new run
  // on the emptied row.
  EXPECT_EQ(r.events, (std::vector<std::string>{"cells 25,79 x2", "scrolled", "cells 25,1 x1",
                                                "cursor 25,2"}));
  // The cursor is still on row 25, so this scrolls again and lifts C to row 24.
  s.newline();
  EXPECT_EQ(s.cell(24, 1).ch, 'C');
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(Screen, SetModeClearsHomesAndResetsTheShape) {
  Screen s;
  Recorder r;
  s.set_observer(&r);
  // Differs from the default shape of both modes set below, so the checks show that the shape is
  // really replaced.
  s.set_cursor_shape({0, 13});
  s.set_cursor(10, 10);
  s.write("x", 0x8F);
  r.events.clear();
  s.set_mode(VideoMode::mono80x25);
  EXPECT_EQ(s.cell(10, 10), Cell{});
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.cursor_shape(), (CursorShape{11, 12}));
  EXPECT_EQ(r.events, (std::vector<std::string>{"cleared", "cursor 1,1"}));
  s.set_mode(VideoMode::co80x50);
  EXPECT_EQ(s.cells().size(), 80u * 50u);
  EXPECT_EQ(s.cursor_shape(), (CursorShape{6, 7}));
}

TEST(Screen, ClampsTheCursorAndRestoresOnlyWhatFits) {
  Screen s;
  s.set_cursor(0, 200);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 80);
  const std::vector<Cell> cells(80 * 25, Cell{'x', 0x1E});
  const auto back = Screen::restore(VideoMode::co80x25, cells, 25, 80, {1, 2});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cell(25, 80), (Cell{'x', 0x1E}));
  EXPECT_EQ(back->cursor_shape(), (CursorShape{1, 2}));
  // The 2000 cells fit 80x25, while 40x25 needs 1000; the next two have the right count but a
  // cursor just past the bottom and just before the first column.
  EXPECT_FALSE(Screen::restore(VideoMode::co40x25, cells, 1, 1, {}));
  EXPECT_FALSE(Screen::restore(VideoMode::co80x25, cells, 26, 1, {}));
  EXPECT_FALSE(Screen::restore(VideoMode::co80x25, cells, 1, 0, {}));
}

}  // namespace
}  // namespace dos

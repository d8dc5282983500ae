#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The PC text screen as the video services show it: a mode, a grid of
// character and attribute cells, a cursor and its shape. It is a plain value,
// kept in the session between programs; a TerminalMirror, when attached,
// repeats every change on a real terminal.

namespace dos {

enum class VideoMode { co80x25, co40x25, co80x43, co80x50, mono80x25 };

// "80x25", "40x25", "80x43", "80x50", "mono"; also the BIOS numbers "3",
// "1" and "7". Nothing for any other text.
std::optional<VideoMode> parse_video_mode(std::string_view text);
std::string video_mode_name(VideoMode mode);
int columns_of(VideoMode mode);
int rows_of(VideoMode mode);

constexpr std::uint8_t kLightGrey = 0x07;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kLightGrey;
  bool operator==(const Cell&) const = default;
};
// Rows of cells are compared and copied as bytes.
static_assert(sizeof(Cell) == 2);

struct CursorShape {
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool operator==(const CursorShape&) const = default;
};

class Screen;

// Receives every change of a screen, to repeat it elsewhere.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void cleared(const Screen& screen) = 0;
  // Cells of one row from col on were rewritten; the cursor stayed put or moved.
  virtual void cells_changed(const Screen& screen, int row, int col, int count) = 0;
  // The whole grid moved (a scroll); repaint it.
  virtual void scrolled(const Screen& screen) = 0;
  virtual void cursor_moved(const Screen& screen) = 0;
};

class Screen {
 public:
  explicit Screen(VideoMode mode = VideoMode::co80x25);
  // A session is copied a few times a program start: its cells go as bytes,
  // where one by one they would cost more than the rest of the copy.
  Screen(const Screen& other);
  Screen& operator=(const Screen& other);
  Screen(Screen&&) = default;
  Screen& operator=(Screen&&) = default;

  VideoMode mode() const { return mode_; }
  int columns() const { return columns_of(mode_); }
  int rows() const { return rows_of(mode_); }

  // Switches mode; this clears the screen in light grey, homes the cursor and
  // gives it the mode's default shape.
  void set_mode(VideoMode mode);
  // Blanks every cell in attr; the cursor stays where it is.
  void clear(std::uint8_t attr = kLightGrey);

  // Rows and columns count from 1; positions outside the screen are clamped.
  void set_cursor(int row, int col);
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(CursorShape shape);

  // Writes bytes as the teletype does, from the cursor on, in attr: a full
  // row wraps to the next, the last row scrolls the screen up. CR and LF move
  // the cursor (CR to column 1, LF one row down in the same column); other
  // bytes are shown as they are.
  void write(std::string_view text, std::uint8_t attr);
  // To column 1 of the next row, scrolling at the bottom.
  void newline();

  const Cell& cell(int row, int col) const;
  // The characters of one row, trailing blanks included.
  std::string row_text(int row) const;

  void set_observer(ScreenObserver* observer) { observer_ = observer; }

  // Cells row by row, for saving; restore() rebuilds a screen from them.
  const std::vector<Cell>& cells() const { return cells_; }
  // Nothing when the cells do not fit the mode or the cursor is off screen.
  static std::optional<Screen> restore(VideoMode mode, std::vector<Cell> cells, int row, int col,
                                       CursorShape shape);

  // Everything but the observer.
  bool same_state(const Screen& other) const;

 private:
  Screen(VideoMode mode, std::vector<Cell> cells, int row, int col, CursorShape shape)
      : mode_(mode), cells_(std::move(cells)), row_(row), col_(col), shape_(shape) {}
  void scroll_up();

  VideoMode mode_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int col_ = 1;
  CursorShape shape_;
  ScreenObserver* observer_ = nullptr;
};

CursorShape default_cursor_shape(VideoMode mode);

}  // namespace dos

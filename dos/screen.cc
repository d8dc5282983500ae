/*
 * Keeps a text screen as a flat, row-major vector of cells plus a cursor counted from 1, and tells
 * an optional observer after the state has changed. The mode table fixes the grid's size, so mode
 * and cell count have to change together; indexing relies on that and on a cursor within the grid.
 * Written text goes into the cells first and reaches the observer as runs within one row, with
 * scrolls reported in between and the cursor last. Saved cells come back through a checked
 * factory, and copying and comparing treat the cells as raw bytes.
 */
#include "dos/screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dos {

namespace {

struct ModeInfo {
  VideoMode mode;
  const char* name;
  int columns;
  int rows;
};

constexpr ModeInfo kModes[] = {
    {VideoMode::co80x25, "80x25", 80, 25},  {VideoMode::co40x25, "40x25", 40, 25},
    {VideoMode::co80x43, "80x43", 80, 43},  {VideoMode::co80x50, "80x50", 80, 50},
    {VideoMode::mono80x25, "mono", 80, 25},
};

const ModeInfo& info(VideoMode mode) {
  for (const ModeInfo& m : kModes) {
    if (m.mode == mode) return m;
  }
  // Reached only by a mode with no row in the table, so a new enumerator without one would
  // silently take the 80x25 size and name.
  return kModes[0];
}

std::vector<Cell> blank_cells(VideoMode mode, std::uint8_t attr) {
  return std::vector<Cell>(static_cast<std::size_t>(columns_of(mode) * rows_of(mode)),
                           Cell{' ', attr});
}

}  // namespace

std::optional<VideoMode> parse_video_mode(std::string_view text) {
  for (const ModeInfo& m : kModes) {
    if (text == m.name) return m.mode;
  }
  if (text == "3") return VideoMode::co80x25;
  if (text == "1") return VideoMode::co40x25;
  if (text == "7") return VideoMode::mono80x25;
  return std::nullopt;
}

std::string video_mode_name(VideoMode mode) { return info(mode).name; }
int columns_of(VideoMode mode) { return info(mode).columns; }
int rows_of(VideoMode mode) { return info(mode).rows; }

CursorShape default_cursor_shape(VideoMode mode) {
  return mode == VideoMode::mono80x25 ? CursorShape{11, 12} : CursorShape{6, 7};
}

Screen::Screen(VideoMode mode)
    : mode_(mode), cells_(blank_cells(mode, kLightGrey)), shape_(default_cursor_shape(mode)) {}

// The observer pointer is copied too, so the copy reports to the same observer as the original;
// neither owns it.
Screen::Screen(const Screen& other)
    : mode_(other.mode_),
      cells_(other.cells_.size()),
      row_(other.row_),
      col_(other.col_),
      shape_(other.shape_),
      observer_(other.observer_) {
  if (!cells_.empty())
    std::memcpy(cells_.data(), other.cells_.data(), cells_.size() * sizeof(Cell));
}

Screen& Screen::operator=(const Screen& other) {
  if (this == &other) return *this;
  mode_ = other.mode_;
  cells_.resize(other.cells_.size());
  // A moved-from screen has no cells, and its data() may be null, which memcpy must not be given.
  if (!cells_.empty())
    std::memcpy(cells_.data(), other.cells_.data(), cells_.size() * sizeof(Cell));
  row_ = other.row_;
  col_ = other.col_;
  shape_ = other.shape_;
  observer_ = other.observer_;
  return *this;
}

void Screen::set_mode(VideoMode mode) {
  mode_ = mode;
  cells_ = blank_cells(mode, kLightGrey);
  row_ = 1;
  col_ = 1;
  shape_ = default_cursor_shape(mode);
  // Told only once mode, cells and cursor agree, since the observer reads them back from this
  // screen.
  if (observer_) {
    observer_->cleared(*this);
    observer_->cursor_moved(*this);
  }
}

void Screen::clear(std::uint8_t attr) {
  cells_ = blank_cells(mode_, attr);
  if (observer_) observer_->cleared(*this);
}

void Screen::set_cursor(int row, int col) {
  row_ = std::clamp(row, 1, rows());
  col_ = std::clamp(col, 1, columns());
  if (observer_) observer_->cursor_moved(*this);
}

void Screen::set_cursor_shape(CursorShape shape) { shape_ = shape; }

void Screen::write(std::string_view text, std::uint8_t attr) {
  // Cells written on the current row since the last report, reported as one run.
  int run_col = col_;
  int run_count = 0;
  const auto report_run = [&] {
    // Uses the current row_, so a run must be reported before the row changes or the grid scrolls.
    if (run_count > 0 && observer_) observer_->cells_changed(*this, row_, run_col, run_count);
    run_count = 0;
  };
  const auto next_row = [&] {
    report_run();
    if (row_ == rows()) {
      scroll_up();
    } else {
      ++row_;
    }
  };

  for (const char c : text) {
    if (c == '\r') {
      report_run();
      col_ = 1;
    } else if (c == '\n') {
      // The teletype moves down and keeps the column; CR is what returns.
      next_row();
    } else {
      if (run_count == 0) run_col = col_;
      cells_[static_cast<std::size_t>((row_ - 1) * columns() + (col_ - 1))] =
          Cell{static_cast<std::uint8_t>(c), attr};
      ++run_count;
      // The wrap happens as soon as the last column is filled. On 80 columns, "abc" from column 79
      // gives a run of 2 at column 79, then a run of 1 at column 1 of the next row.
      if (col_ == columns()) {
        next_row();
        col_ = 1;
      } else {
        ++col_;
      }
    }
  }
  report_run();
  if (observer_) observer_->cursor_moved(*this);
}

void Screen::newline() {
  col_ = 1;
  if (row_ == rows()) {
    scroll_up();
  } else {
    ++row_;
  }
  if (observer_) observer_->cursor_moved(*this);
}

void Screen::scroll_up() {
  const auto width = static_cast<std::ptrdiff_t>(columns());
  std::move(cells_.begin() + width, cells_.end(), cells_.begin());
  // The freed row is blank in the default light grey, whatever attribute the text being written
  // has.
  std::fill(cells_.end() - width, cells_.end(), Cell{});
  if (observer_) observer_->scrolled(*this);
}

const Cell& Screen::cell(int row, int col) const {
  row = std::clamp(row, 1, rows());
  col = std::clamp(col, 1, columns());
  // On 80 columns, row 2, column 1 is index 80, and row 25, column 80 is index 1999.
  return cells_[static_cast<std::size_t>((row - 1) * columns() + (col - 1))];
}

std::string Screen::row_text(int row) const {
  std::string out;
  for (int col = 1; col <= columns(); ++col) out += static_cast<char>(cell(row, col).ch);
  return out;
}

std::optional<Screen> Screen::restore(VideoMode mode, std::vector<Cell> cells, int row, int col,
                                      CursorShape shape) {
  const int columns = columns_of(mode);
  const int rows = rows_of(mode);
  // Later indexing trusts this size: 40x25 needs exactly 1000 cells. The rebuilt screen starts
  // without an observer.
  if (cells.size() != static_cast<std::size_t>(columns * rows)) return std::nullopt;
  if (row < 1 || row > rows || col < 1 || col > columns) return std::nullopt;
  return Screen(mode, std::move(cells), row, col, shape);
}

bool Screen::same_state(const Screen& other) const {
  // Every program compares the screen it loaded with the one it ends with.
  return mode_ == other.mode_ && row_ == other.row_ && col_ == other.col_ &&
         shape_ == other.shape_ && cells_.size() == other.cells_.size() &&
         std::memcmp(cells_.data(), other.cells_.data(), cells_.size() * sizeof(Cell)) == 0;
}

}  // namespace dos

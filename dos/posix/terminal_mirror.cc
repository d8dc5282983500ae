/*
 * Turns changes of the text screen into escape sequences for a terminal. An observer call builds
 * one string, painting cells into it where they changed, ends it with the cursor where the screen
 * has it and hands it to the console in a single write. row_ and col_ follow the terminal's cursor
 * across calls, so code that adds output which moves it must update them too.
 */
#include "dos/posix/terminal_mirror.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "util/cp437_table.h"

namespace dos {

namespace {

std::string cursor_position(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The CGA colour numbers in ANSI order.
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Sends the full attribute after a reset, because only set bits add a code and an earlier blink or
// bold would otherwise stay on. 0x1E gives 0;1;33;44: bright, colour 6 on colour 1.
std::string select_attribute(std::uint8_t attr) {
  std::string sgr = "\x1b[0;";
  if (attr & 0x80) sgr += "5;";
  if (attr & 0x08) sgr += "1;";
  sgr += '3';
  sgr += kAnsiColour[attr & 7];
  sgr += ";4";
  sgr += kAnsiColour[(attr >> 4) & 7];
  sgr += 'm';
  return sgr;
}

void append_glyph(std::string& out, std::uint8_t ch) {
  if (ch < 32 || ch == 127) {
    out += '.';
  } else if (ch < 128) {
    out += static_cast<char>(ch);
  } else {
    const char16_t point = util::kCp437UpperHalf[ch - 128];
    // Two UTF-8 bytes reach up to 0x7FF, three the rest: 0xE9 becomes C3 A9 and 0x2500 becomes E2
    // 94 80.
    if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
    } else {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

void TerminalMirror::move_to(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += cursor_position(row, col);
  row_ = row;
  col_ = col;
}

// Writes cells [col, col + count) of one row.
void TerminalMirror::paint(std::string& out, const Screen& screen, int row, int col, int count) {
  const int end = std::min(col + count, screen.columns() + 1);
  move_to(out, row, col);
  // No attribute byte equals -1, so the first cell sends its attribute.
  int attr = -1;
  for (int c = col; c < end; ++c) {
    const Cell& cell = screen.cell(row, c);
    if (cell.attr != attr) {
      attr = cell.attr;
      out += select_attribute(cell.attr);
    }
    append_glyph(out, cell.ch);
  }
  out += "\x1b[0m";
  // At the right edge the terminal's cursor waits to wrap: better not trust it.
  col_ = end > screen.columns() ? 0 : end;
}

void TerminalMirror::cleared(const Screen& screen) {
  std::string out = "\x1b[0m\x1b[2J\x1b[H";
  row_ = 1;
  col_ = 1;
  move_to(out, screen.cursor_row(), screen.cursor_col());
  out_.write(out);
}

void TerminalMirror::cells_changed(const Screen& screen, int row, int col, int count) {
  if (row < 1 || row > screen.rows() || count <= 0) return;
  std::string out;
  paint(out, screen, row, std::max(col, 1), count);
  move_to(out, screen.cursor_row(), screen.cursor_col());
  out_.write(out);
}

void TerminalMirror::scrolled(const Screen& screen) {
  std::string out;
  // A full row leaves col_ at 0, so the next row gets its own cursor position and nothing depends
  // on the terminal wrapping.
  for (int row = 1; row <= screen.rows(); ++row) paint(out, screen, row, 1, screen.columns());
  move_to(out, screen.cursor_row(), screen.cursor_col());
  out_.write(out);
}

void TerminalMirror::cursor_moved(const Screen& screen) {
  std::string out;
  move_to(out, screen.cursor_row(), screen.cursor_col());
  if (!out.empty()) out_.write(out);
}

}  // namespace dos

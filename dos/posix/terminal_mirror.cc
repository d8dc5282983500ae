#include "dos/posix/terminal_mirror.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace dos {

namespace {

std::string cursor_position(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The CGA colour numbers in ANSI order.
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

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

// Code page 437 from 128 on, as Unicode code points.
constexpr char16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_glyph(std::string& out, std::uint8_t ch) {
  if (ch < 32 || ch == 127) {
    out += '.';
  } else if (ch < 128) {
    out += static_cast<char>(ch);
  } else {
    const char16_t point = kCodePage437High[ch - 128];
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

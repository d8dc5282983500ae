/*
 * Turns the two records of a screen into one TextScreen form and compares them by their printed
 * lines. from_dump cuts its values from fixed offsets, while from_session starts with a blank
 * screen and lets keyword lines change it in the order they come. Both leave the cursor counted
 * from 1 and each cell as a character and an attribute byte. screen_difference looks only at what
 * lines() prints, so a field added to the struct is not compared until it is printed there.
 */
#include "tests/dosbox/text_screen.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace dosbox {
namespace {

constexpr int kDumpColumns = 80;
constexpr int kDumpRows = 25;
// 80 * 25 * 2 is 4,000 bytes; with the 8 that follow, a dump is exactly 4,008.
constexpr std::size_t kDumpCells = kDumpColumns * kDumpRows * 2;
constexpr std::size_t kDumpInfo = 8;

std::string hex_byte(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// Attribute 07 is light grey on black. A row of 80 columns is 160 bytes long.
std::string blank_row(int columns) {
  std::string row;
  for (int i = 0; i < columns; ++i) row += " \x07";
  return row;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error(std::string("session file: not a hex digit: ") + c);
}

}  // namespace

std::vector<std::string> TextScreen::lines() const {
  std::vector<std::string> out;
  out.push_back("mode " + std::to_string(columns) + "x" + std::to_string(rows));
  out.push_back("cursor " + std::to_string(cursor_row) + " " + std::to_string(cursor_col));
  out.push_back("shape " + std::to_string(shape_start) + " " + std::to_string(shape_end));
  for (std::size_t row = 0; row < cells.size(); ++row) {
    std::string text;
    std::string attrs;
    // Steps by whole cells. Characters and attributes go to separate lines, so a change of colour
    // alone shows as one differing attr line.
    for (std::size_t i = 0; i + 1 < cells[row].size(); i += 2) {
      const auto c = static_cast<unsigned char>(cells[row][i]);
      text += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + hex_byte(c);
      attrs += hex_byte(static_cast<unsigned char>(cells[row][i + 1]));
    }
    const std::string number = std::to_string(row + 1);
    out.push_back("row " + number + " text |" + text + "|");
    out.push_back("row " + number + " attr " + attrs);
  }
  return out;
}

TextScreen from_dump(std::string_view bytes) {
  // The exact size is checked first, so that neither info() nor the row slices below can reach
  // past the end.
  if (bytes.size() != kDumpCells + kDumpInfo) {
    throw std::runtime_error("screen dump: " + std::to_string(bytes.size()) + " bytes, not " +
                             std::to_string(kDumpCells + kDumpInfo));
  }
  const auto info = [&](std::size_t i) {
    // Without the cast a byte above 0x7F could come out negative where char is signed.
    return static_cast<unsigned char>(bytes[kDumpCells + i]);
  };
  TextScreen screen;
  screen.columns = info(1);
  screen.rows = info(2);
  // The dump counts from 0: bytes 1 and 2 become row 2, column 3.
  screen.cursor_row = info(4) + 1;
  screen.cursor_col = info(5) + 1;
  screen.shape_start = info(6);
  screen.shape_end = info(7);
  // The dump holds 80x25 cells whatever the mode; a smaller mode would
  // show in the mode line anyway.
  for (int row = 0; row < kDumpRows; ++row) {
    screen.cells.emplace_back(bytes.substr(row * kDumpColumns * 2, kDumpColumns * 2));
  }
  return screen;
}

TextScreen from_session(std::string_view state) {
  TextScreen screen;
  screen.cells.assign(screen.rows, blank_row(screen.columns));
  std::istringstream in{std::string(state)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "MODE") {
      std::string mode;
      words >> mode;
      char x = 0;
      std::istringstream size(mode);
      // "80x25" reads as 80, x and 25. A mode given by a name, such as "mono", has no number to
      // read and throws.
      if (!(size >> screen.columns >> x >> screen.rows) || x != 'x') {
        throw std::runtime_error("session file: a mode that is no COLUMNSxROWS: " + line);
      }
      // A MODE line blanks every cell in the new size, so ROW lines count only when they come
      // after it.
      screen.cells.assign(screen.rows, blank_row(screen.columns));
    } else if (keyword == "CURSOR") {
      words >> screen.cursor_row >> screen.cursor_col;
    } else if (keyword == "SHAPE") {
      words >> screen.shape_start >> screen.shape_end;
    } else if (keyword == "ROW") {
      int row = 0;
      std::string hex;
      words >> row >> hex;
      // Each cell takes four hex digits, so 80 columns need 320. The row number must be in range
      // before it is used as an index below.
      if (row < 1 || row > screen.rows ||
          hex.size() != static_cast<std::size_t>(screen.columns) * 4) {
        throw std::runtime_error("session file: a row out of place: " + line.substr(0, 20));
      }
      std::string cells;
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        // "B0" gives 11 * 16 + 0 = 176, stored as the byte B0.
        cells += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
      }
      screen.cells[row - 1] = cells;
    }
    // An empty line or one that stops short fails at its end and passes. "CURSOR x 3" fails with
    // text still to read, and throws. Lines with other keywords are passed over.
    if (!words && !words.eof()) throw std::runtime_error("session file: unreadable: " + line);
  }
  return screen;
}

std::string screen_difference(const TextScreen& linux_screen, const TextScreen& dos_screen) {
  const std::vector<std::string> a = linux_screen.lines();
  const std::vector<std::string> b = dos_screen.lines();
  std::string out;
  // Lines are paired by position. A screen of 25 rows has 3 + 2 * 25 = 53 lines, one of 50 rows
  // 103; the surplus is shown against "(none)".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string left = i < a.size() ? a[i] : "(none)";
    const std::string right = i < b.size() ? b[i] : "(none)";
    if (left != right) out += "  Linux: " + left + "\n  DOS:   " + right + "\n";
  }
  return out;
}

}  // namespace dosbox

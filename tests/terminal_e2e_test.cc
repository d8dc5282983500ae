// The programs on a terminal: the text screen is mirrored on standard output
// with ECMA-48 sequences when it is a terminal, and no escape sequence is
// written when it is not.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/box.h"
#include "tests/run.h"
#include "tests/texts.h"

namespace {

// What an 80x25 terminal shows after the bytes, for the sequences a screen
// needs: cursor position (CSI row;col H), erase the display (CSI 2 J),
// colours and blinking (CSI ... m), and printable text. Whatever else comes
// is a fault of its own.
class Terminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // "" when every byte made sense; else what did not.
  std::string feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        const std::size_t end = bytes.find_first_of("HJm", i);
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[' || end == std::string_view::npos) {
          return "an escape sequence it does not know at byte " + std::to_string(i);
        }
        if (const std::string fault = control(bytes.substr(i + 2, end - i - 2), bytes[end]);
            !fault.empty()) {
          return fault;
        }
        i = end + 1;
      } else if (c >= 0x20 && c < 0x7f) {
        put(static_cast<char>(c));
        ++i;
      } else {
        return "byte " + std::to_string(c) + " at " + std::to_string(i);
      }
    }
    return "";
  }

  // As `dosrun --screen` prints the rows, and as --attrs prints them.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int row = 0; row < kRows; ++row) {
      std::string text;
      for (int col = 0; col < kColumns; ++col) text += cells_[index(row, col)].ch;
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> attrs() const {
    std::vector<std::string> out;
    for (int row = 0; row < kRows; ++row) {
      std::string text;
      std::string colours;
      for (int col = 0; col < kColumns; ++col) {
        const Cell& cell = cells_[index(row, col)];
        text += cell.ch;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", cell.attr);
        colours += hex;
      }
      out.push_back(text);
      out.push_back(colours);
    }
    return out;
  }

 private:
  struct Cell {
    char ch = ' ';
    std::uint8_t attr = 0x07;
  };

  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>(row * kColumns + col);
  }

  std::string control(std::string_view parameters, char final) {
    std::vector<int> numbers;
    std::istringstream in{std::string(parameters)};
    for (std::string number; std::getline(in, number, ';');) {
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return "CSI " + std::string(parameters) + final;
      }
      numbers.push_back(std::stoi(number));
    }
    if (final == 'H') {
      if (numbers.empty()) numbers = {1, 1};
      if (numbers.size() != 2 || numbers[0] < 1 || numbers[0] > kRows || numbers[1] < 1 ||
          numbers[1] > kColumns) {
        return "a cursor position off the screen: CSI " + std::string(parameters) + "H";
      }
      row_ = numbers[0] - 1;
      col_ = numbers[1] - 1;
    } else if (final == 'J') {
      if (numbers != std::vector<int>{2}) return "CSI " + std::string(parameters) + "J";
      cells_.assign(cells_.size(), Cell{});
    } else {
      for (const int n : numbers.empty() ? std::vector<int>{0} : numbers) {
        if (n == 0) {
          attr_ = 0x07;
        } else if (n == 1) {
          attr_ |= 0x08;
        } else if (n == 5) {
          attr_ |= 0x80;
        } else if (n >= 30 && n <= 37) {
          attr_ = static_cast<std::uint8_t>((attr_ & ~0x07) | kCga[n - 30]);
        } else if (n >= 40 && n <= 47) {
          attr_ = static_cast<std::uint8_t>((attr_ & ~0x70) | (kCga[n - 40] << 4));
        } else {
          return "SGR " + std::to_string(n);
        }
      }
    }
    return "";
  }

  void put(char c) {
    // Past the last column a terminal wraps to the next row.
    if (col_ == kColumns) {
      col_ = 0;
      if (row_ + 1 < kRows) ++row_;
    }
    cells_[index(row_, col_)] = {c, attr_};
    ++col_;
  }

  // The CGA colour of each ANSI colour number.
  static constexpr std::uint8_t kCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  std::vector<Cell> cells_ = std::vector<Cell>(kRows * kColumns);
  int row_ = 0;
  int col_ = 0;
  std::uint8_t attr_ = 0x07;
};

// A box mbxlist runs in without a fault; mbxread finds no message there.
struct ListBox : e2e::Box {
  ListBox() {
    write_config();
    write_directory({{176, "Een"}, {177, "Twee"}, {179, "Drie"}});
    write_message(1200, "From: PA3ABC\r\nHallo\r\n");
  }
};

struct Program {
  std::vector<std::string> words;
  e2e::ScreenText shown;  // on the screen, and so on the terminal
  std::string piped;      // standard output when it is a pipe
};

std::vector<Program> programs() {
  return {{{"mbxlist"}, e2e::kBanner, ""},
          {{"mbxread", "1299"}, {1, 1, e2e::kNotFound}, e2e::crlf(e2e::kNotFound)}};
}

TEST(TerminalEndToEnd, TheScreenIsMirroredOnATerminal) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.words.front());
    const ListBox box;
    const e2e::Result shown = box.dosrun(program.words, {.out = e2e::Output::terminal});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find('\x1b'), std::string::npos) << "nothing was mirrored";
    Terminal terminal;
    EXPECT_EQ(terminal.feed(shown.out), "");
    const std::vector<std::string> rows = terminal.rows();
    EXPECT_EQ(rows[program.shown.row - 1], e2e::screen_row(program.shown));
    EXPECT_EQ(rows, box.screen());
    const e2e::Result attrs =
        e2e::run("dosrun", {"--session", box.session(), "--screen", "--attrs"});
    ASSERT_EQ(attrs.status, 0) << attrs.err;
    std::vector<std::string> expected;
    std::istringstream in(attrs.out);
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    EXPECT_EQ(terminal.attrs(), expected);
  }
}

TEST(TerminalEndToEnd, NoEscapeSequenceIntoAPipe) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.words.front());
    const ListBox box;
    const e2e::Result piped = box.dosrun(program.words);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, program.piped);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  }
}

}  // namespace

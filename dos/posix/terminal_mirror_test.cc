#include "dos/posix/terminal_mirror.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/posix/devices.h"
#include "dos/posix/testing.h"
#include "dos/screen.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

TEST(TerminalMirror, ClearAndABlinkingWriteOnARealTerminal) {
  const Terminal terminal;
  PosixConsole console(terminal.slave());
  TerminalMirror mirror(console);
  Screen screen;
  screen.set_observer(&mirror);
  screen.clear();
  screen.write("Hi", 0x87);
  // The terminal's cursor already stands where the screen's does: no move.
  const std::string expected =
      "\x1b[0m\x1b[2J\x1b[H"
      "\x1b[0;5;37;40mHi\x1b[0m";
  EXPECT_EQ(terminal.shown(expected.size()), expected);
}

class CapturingConsole : public Console {
 public:
  bool is_terminal() override { return true; }
  void write(std::string_view bytes) override { out.append(bytes); }
  std::string out;
};

TEST(TerminalMirror, AttributesAndCharacters) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x87, "\x1b[0;5;37;40m"}, {0x1E, "\x1b[0;1;33;44m"},
      {0x70, "\x1b[0;30;47m"}, {0x4A, "\x1b[0;1;32;41m"}, {0xFF, "\x1b[0;5;1;37;47m"},
      {0x35, "\x1b[0;35;46m"}, {0x61, "\x1b[0;34;43m"},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.set_cursor(3, 10);
    screen.write("A", c.attr);
    CapturingConsole console;
    TerminalMirror(console).cells_changed(screen, 3, 10, 1);
    EXPECT_EQ(console.out, std::string("\x1b[3;10H") + c.sgr + "A\x1b[0m") << int(c.attr);
  }

  // Control bytes show as '.', the upper half as its code page 437 glyph, and
  // the attribute is sent again only where it changes.
  Screen screen;
  screen.write("\x01\x7f\x82\xc4", 0x07);
  screen.write("\xdb\xe1\xff", 0x0F);
  CapturingConsole console;
  TerminalMirror(console).cells_changed(screen, 1, 1, 7);
  EXPECT_EQ(console.out,
            "\x1b[1;1H\x1b[0;37;40m..\xc3\xa9\xe2\x94\x80"
            "\x1b[0;1;37;40m\xe2\x96\x88\xc3\x9f\xc2\xa0\x1b[0m");
}

TEST(TerminalMirror, ScrollRepaintsEveryRowAndTheCursorFollows) {
  Screen screen(VideoMode::co40x25);
  screen.set_cursor(25, 1);
  screen.write("bottom", 0x07);
  CapturingConsole console;
  TerminalMirror mirror(console);
  mirror.scrolled(screen);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_NE(console.out.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos) << row;
  }
  EXPECT_NE(console.out.find("bottom" + std::string(34, ' ') + "\x1b[0m"), std::string::npos);
  EXPECT_TRUE(console.out.ends_with("\x1b[25;7H"));

  // A move is sent only where the terminal's cursor does not stand already.
  console.out.clear();
  mirror.cursor_moved(screen);
  EXPECT_EQ(console.out, "");
  screen.set_cursor(10, 5);
  mirror.cursor_moved(screen);
  EXPECT_EQ(console.out, "\x1b[10;5H");

  // A run that ends at the right edge leaves the terminal waiting to wrap:
  // the cursor is put back where the screen has it.
  console.out.clear();
  mirror.cells_changed(screen, 1, 39, 2);
  EXPECT_TRUE(console.out.ends_with("\x1b[0m\x1b[10;5H")) << console.out;
}

}  // namespace
}  // namespace dos

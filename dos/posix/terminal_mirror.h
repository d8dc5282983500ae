#pragma once

#include "dos/platform.h"
#include "dos/screen.h"

// Repeats the text screen on a terminal.

namespace dos {

// Mirrors a screen on a terminal with ECMA-48 sequences; the upper half of
// the character set shows as its code page 437 glyph in UTF-8.
class TerminalMirror : public ScreenObserver {
 public:
  explicit TerminalMirror(Console& out) : out_(out) {}
  void cleared(const Screen& screen) override;
  void cells_changed(const Screen& screen, int row, int col, int count) override;
  void scrolled(const Screen& screen) override;
  void cursor_moved(const Screen& screen) override;

 private:
  // Positions the terminal's cursor unless it stands there already.
  void move_to(std::string& out, int row, int col);
  void paint(std::string& out, const Screen& screen, int row, int col, int count);

  Console& out_;
  // Where the terminal's cursor stands; 0 when it is not known.
  int row_ = 0;
  int col_ = 0;
};

}  // namespace dos

#include "list/error_trap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dos/fake_host.h"

namespace list {
namespace {

struct Trapped {
  dos::MemoryMachine machine;

  // Runs the trap for an error of driver step 8, the cursor mid-row as the
  // run may leave it.
  void handle(int number) {
    machine.run([&](dos::Dos& dos) {
      dos.screen().set_cursor(5, 10);
      ErrorTrap trap(dos);
      trap.at_step(8);
      trap.handle(number);
    });
  }
  std::string row(int r) {
    std::string text = machine.session().screen.row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

TEST(ErrorTrap, NamesTheNumberAndSaysFarewell) {
  Trapped t;
  t.handle(53);
  EXPECT_EQ(t.row(8), std::string(17, ' ') + "Fout  53  is opgetreden;controleer de CFG-file.");
  EXPECT_EQ(t.row(9), std::string(27, ' ') + "U verlaat nu het programma.");
  const dos::Screen screen = t.machine.session().screen;
  for (int col = 18; col <= 65; ++col) EXPECT_EQ(screen.cell(8, col).attr, 0x07) << col;
  EXPECT_EQ(screen.cursor_row(), 10);
  EXPECT_EQ(screen.cursor_col(), 1);
}

// The pause waits for 36 changes of the tick count; a key ends it at the
// next tick, one pressed before the pause at its first.
TEST(ErrorTrap, PausesFor36TickChangesOrUntilAKey) {
  const struct {
    const char* name;
    std::optional<double> key_at;  // the tick a key is pressed at
    double end;
  } cases[] = {
      {"no key", std::nullopt, 1036.0},
      {"a key during the pause", 1010.5, 1011.0},
      {"a key pressed before", 0, 1001.0},
  };
  for (const auto& c : cases) {
    Trapped t;
    if (c.key_at) t.machine.keyboard.press_at(*c.key_at);
    t.handle(100);
    EXPECT_EQ(t.machine.clock.now(), c.end) << c.name;
  }
}

TEST(ErrorTrap, NumbersItDoesNotTakeGetOneLineAndNoPause) {
  for (const int number : {241, 255, 30000}) {
    Trapped t;
    t.handle(number);
    EXPECT_EQ(t.row(5), "");
    EXPECT_EQ(t.row(6), "Error " + std::to_string(number) + " at pgm-ctr: 8");
    EXPECT_EQ(t.row(8), "");
    EXPECT_EQ(t.machine.clock.now(), 1000.0);
  }
}

TEST(ErrorTrap, TheLastNumberItTakesIs240) {
  Trapped t;
  t.handle(240);
  EXPECT_EQ(t.row(8), std::string(17, ' ') + "Fout  240  is opgetreden;controleer de CFG-file.");
}

// What the gate tells a failed run by: the number the trap left on the
// screen, taken or not, and nothing on a screen without it.
TEST(ErrorTrap, TheNumberItLeftIsReadBackFromTheScreen) {
  for (const int number : {5, 53, 240, 241, 30000}) {
    Trapped t;
    t.handle(number);
    EXPECT_EQ(trapped_number(t.machine.session().screen), number) << number;
  }
  dos::Screen clean;
  clean.write("Fout is opgetreden, maar niet zo", 0x07);
  EXPECT_EQ(trapped_number(clean), std::nullopt);
}

}  // namespace
}  // namespace list

#pragma once

#include <optional>
#include <string>

#include "dos/dos.h"

// The list builder's one way to fail. Every error of a run comes here: the
// trap names the number on the screen, asks the operator to check the
// configuration file, pauses for about two seconds and lets the run end.
// Numbers it does not take (internal failures, or an error of the trap
// itself) get one short line instead and no pause.

namespace list {

class ErrorTrap {
 public:
  explicit ErrorTrap(dos::Dos& dos) : dos_(dos) {}

  // Where the run stands; names the failing step of an error the trap does
  // not take.
  void at_step(int step) { step_ = step; }

  // Reports the error; the run ends when this returns.
  void handle(int number);

 private:
  void report(int number);
  void pause();
  void report_untaken(int number);

  dos::Dos& dos_;
  int step_ = 0;
};

// The line the trap writes for a number it takes:
// "Fout  53  is opgetreden;controleer de CFG-file.".
std::string trap_line(int number);

// The error number a run left on its screen when it ended in the trap (a
// number it took or one it did not); nothing when the screen shows no trap.
std::optional<int> trapped_number(const dos::Screen& screen);

}  // namespace list

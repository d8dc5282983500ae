#include "list/error_trap.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "common/dos_calls.h"
#include "common/number_to_text.h"
#include "common/run_error.h"

namespace list {
namespace {

constexpr std::uint8_t kNormal = 0x07;
// The PC timer: 1193180 / 65536 ticks a second.
constexpr float kTicksPerSecond = 18.20648193359375f;
constexpr float kPauseSeconds = 2;

}  // namespace

void ErrorTrap::handle(int number) {
  if (number >= common::kFirstUntrapped) {
    report_untaken(number);
    return;
  }
  dos::attempt(
      [&] {
        common::numbered([&] {
          report(number);
          pause();
        });
      },
      [&](const dos::Fault& fault) { report_untaken(common::numbered_only(fault)); });
}

void ErrorTrap::report(int number) {
  dos::Screen& screen = dos_.screen();
  screen.set_cursor(8, 18);
  screen.write("Fout " + common::number_text(static_cast<float>(number)) + " " +
                   " is opgetreden;controleer de CFG-file.",
               kNormal);
  screen.newline();
  screen.set_cursor(9, 28);
  screen.write("U verlaat nu het programma.", kNormal);
  screen.newline();
}

// Counts changes of the tick count, so a slow or busy host waits no shorter;
// a key ends the wait at the next tick and stays unread.
void ErrorTrap::pause() {
  const float ticks = std::round(kPauseSeconds * kTicksPerSecond);
  std::uint32_t last = dos_.ticks();
  for (float changes = 0; changes < ticks;) {
    dos_.idle();
    const std::uint32_t now = dos_.ticks();
    if (now == last) continue;
    last = now;
    changes += 1;
    if (dos_.key_pressed()) return;
  }
}

void ErrorTrap::report_untaken(int number) {
  dos::Screen& screen = dos_.screen();
  if (screen.cursor_col() != 1) screen.newline();
  screen.write("Error" + common::number_text(static_cast<float>(number)) +
                   " at pgm-ctr:" + common::number_text(static_cast<float>(step_)),
               kNormal);
  screen.newline();
}

}  // namespace list

/*
 * Puts the number of a failed run on the DOS screen and can find it there again afterwards. handle
 * chooses between the full message with a pause and a single line that names the step; a fault
 * while the full message is shown also ends in the single line. trapped_number searches the screen
 * for the same two fixed texts the writers use, so wording and search change together.
 */
#include "list/error_trap.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_calls.h"
#include "common/number_to_text.h"
#include "common/run_error.h"

namespace list {
namespace {

constexpr std::uint8_t kNormal = 0x07;
// The PC timer: 1193180 / 65536 ticks a second.
constexpr float kTicksPerSecond = 18.20648193359375f;
constexpr float kPauseSeconds = 2;
constexpr std::string_view kTaken = " is opgetreden;controleer de CFG-file.";
constexpr std::string_view kUntaken = " at pgm-ctr:";

// The number in a text that number_text wrote: a sign character, digits.
std::optional<int> number_in(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int number = 0;
  // from_chars skips no blanks, hence the trimming above, and the number must fill the rest: "53x"
  // gives nothing.
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

void ErrorTrap::handle(int number) {
  if (number >= common::kFirstUntrapped) {
    report_untaken(number);
    return;
  }
  // A fault in here goes straight to the short line and not back into handle, so the trap cannot
  // call itself without end.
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
  screen.write(trap_line(number), kNormal);
  screen.newline();
  screen.set_cursor(9, 28);
  screen.write("U verlaat nu het programma.", kNormal);
  screen.newline();
}

// Counts changes of the tick count, so a slow or busy host waits no shorter;
// a key ends the wait at the next tick and stays unread.
void ErrorTrap::pause() {
  // 2 x 18.2065 is 36.41, which rounds to 36 changes.
  const float ticks = std::round(kPauseSeconds * kTicksPerSecond);
  std::uint32_t last = dos_.ticks();
  for (float changes = 0; changes < ticks;) {
    dos_.idle();
    const std::uint32_t now = dos_.ticks();
    // Only a difference matters, not its size or direction: a jump from 100 to 105 counts once,
    // and so does a count that starts again at 0.
    if (now == last) continue;
    last = now;
    changes += 1;
    if (dos_.key_pressed()) return;
  }
}

void ErrorTrap::report_untaken(int number) {
  dos::Screen& screen = dos_.screen();
  if (screen.cursor_col() != 1) screen.newline();
  screen.write("Error" + common::number_text(static_cast<float>(number)) + std::string(kUntaken) +
                   common::number_text(static_cast<float>(step_)),
               kNormal);
  screen.newline();
}

std::string trap_line(int number) {
  return "Fout " + common::number_text(static_cast<float>(number)) + " " + std::string(kTaken);
}

std::optional<int> trapped_number(const dos::Screen& screen) {
  for (int row = 1; row <= screen.rows(); ++row) {
    const std::string text = screen.row_text(row);
    if (const std::size_t at = text.find(kTaken); at != std::string::npos) {
      // For "Fout  53  is opgetreden" the part between the two texts is " 53 ", which gives 53. A
      // part that is no number lets the search go on with the other form and the rows below.
      const std::size_t fout = text.rfind("Fout ", at);
      if (fout != std::string::npos) {
        if (const auto number = number_in(std::string_view(text).substr(fout + 5, at - fout - 5))) {
          return number;
        }
      }
    }
    if (const std::size_t at = text.find(kUntaken); at != std::string::npos) {
      const std::size_t error = text.rfind("Error", at);
      if (error != std::string::npos) {
        if (const auto number =
                number_in(std::string_view(text).substr(error + 5, at - error - 5))) {
          return number;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace list

/*
 * Drives one run in a fixed order: screen, configuration, recovery of an interrupted menu file,
 * mail scan, host directory, menu file. The trap is told the step number before each stage, and
 * the first stage to fail skips the rest and reaches the trap as one number. The base number from
 * the mail scan goes into the directory, and the directory into the menu file.
 */
#include "list/mbxlist.h"

#include <cstdint>
#include <new>

#include "common/config.h"
#include "common/dos_calls.h"
#include "common/run_error.h"
#include "list/error_trap.h"
#include "list/host_directory.h"
#include "list/mail_scan.h"
#include "list/menu_file.h"

namespace list {
namespace {

constexpr std::uint8_t kNormal = 0x07;
// The normal attribute with its top bit set, which makes text blink.
constexpr std::uint8_t kBlinking = 0x87;

// The driver's steps, as an error the trap does not take names them.
enum Step : int {
  kPrepareScreen = 1,
  kArmTrap = 2,
  kShowBanner = 3,
  kShowWaiting = 4,
  kReadConfig = 5,
  kCheckConfig = 6,
  kScanMail = 7,
  kReadHostDirectory = 8,
  kWriteMenuFile = 9,
  kEnd = 10,
  // Came after the others, which keep their numbers.
  kRecoverMenuFile = 11,
};

// The driver's own errors, one for each configuration value that is missing.
enum ConfigError : int {
  // These numbers lie below common::kFirstUntrapped, so the trap takes them with its full message
  // and pause.
  kNoMailboxDirectory = 100,
  kNoOutputDirectory = 101,
  kNoMenuLimit = 102,
};

void show_banner(dos::Screen& screen) {
  screen.set_cursor(2, 22);
  screen.write("PKT_BX  Ver. 1.3     QQ9ZZZ", kNormal);
  screen.newline();
}

void show_waiting(dos::Screen& screen) {
  screen.set_cursor(4, 26);
  screen.write("Een ogenblikje aub!", kBlinking);
  screen.newline();
}

// The order decides which number shows when several values are missing: with all of them empty it
// is 100.
void check_config(const common::Config& config) {
  if (config.mailbox_directory.empty()) common::raise(kNoMailboxDirectory);
  if (config.output_directory.empty()) common::raise(kNoOutputDirectory);
  if (config.menu_limit == 0) common::raise(kNoMenuLimit);
}

}  // namespace

void run(dos::Dos& dos) {
  ErrorTrap trap(dos);
  trap.at_step(kPrepareScreen);
  dos.screen().set_mode(dos::VideoMode::co80x25);
  trap.at_step(kArmTrap);
  dos::attempt(
      [&] {
        common::numbered([&] {
          trap.at_step(kShowBanner);
          show_banner(dos.screen());
          trap.at_step(kShowWaiting);
          show_waiting(dos.screen());
          trap.at_step(kReadConfig);
          const common::Config config = common::read_config(dos, common::Dialect::list_builder);
          trap.at_step(kCheckConfig);
          check_config(config);
          trap.at_step(kRecoverMenuFile);
          // Needs the checked output directory, and comes before the mail scan so that a failure
          // there does not keep an interrupted menu file from being recovered.
          recover_menu_file(dos, config.output_directory);
          trap.at_step(kScanMail);
          const float base = scan_mail(dos);
          trap.at_step(kReadHostDirectory);
          const HostDirectory directory = read_host_directory(dos, base, config.menu_limit);
          trap.at_step(kWriteMenuFile);
          write_menu_file(dos, config.output_directory, directory);
          trap.at_step(kEnd);
        });
      },
      [&](const dos::Fault& fault) { trap.handle(common::trapped_number(fault)); });
}

}  // namespace list

/*
 * Runs the whole list builder on a fake DOS box and looks at what a user would find afterwards:
 * the menu file, the screen rows, the files left behind and the clock. A box starts out good, and
 * a test spoils or replaces one part of it before the run. The clock tells whether the trap
 * paused: it starts at 1000 and a full pause brings it to 1036. Some tests put in the real
 * interpreter instead of a prepared listing.
 */
#include "list/mbxlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "common/dos_calls.h"
#include "common/run_error.h"
#include "list/menu_file.h"
#include "list/test_box.h"

namespace list {
namespace {

using testing::Box;
using testing::config_text;
using testing::FailureCase;
using testing::listing_of;
using testing::menu_file_of;
using testing::record;
using testing::trap_row;

// 100 records numbered from 1200 by one, each naming its position in its
// fields; record 90 starts with "P".
std::string hundred_records() {
  std::string text;
  for (int i = 1; i <= 100; ++i) {
    const std::string n = std::to_string(i);
    // The number byte is 175 + i cut to 8 bits: 176 for record 1, 255 for record 80 and 0 for
    // record 81. The table thus crosses a wrap, and the rebuilt numbers must still rise by one.
    text += record(static_cast<unsigned char>(175 + i), "PA" + n, "ALL", "0112" + n,
                   "Bericht nummer " + n, i == 90 ? 'P' : 'B');
  }
  return text;
}

TEST(Mbxlist, WritesTheMenuOfTheHighestPositions) {
  Box box;
  box.write("/c/BOX/pkt_bx.cfg", config_text("C:\\BOX", "C:\\BOX", "20"));
  box.write("/c/BOX/pkthost.dms", hundred_records());
  box.listing = listing_of({"00001200.MES", "00001201.MES"});
  box.run();

  std::vector<std::string> lines;
  // Of 100 records the last two are never listed, so the menu starts at 98. Record 90 is left out
  // for its "P" and does not count towards the limit of 20, so the lines go down to 78: 21
  // positions less one.
  for (int p = 98; p >= 78; --p) {
    if (p == 90) continue;
    const std::string n = std::to_string(p);
    // Position 1 has number 1200, so position p has 1199 + p.
    const std::string number = std::to_string(1199 + p);
    std::string line = " " + number + "     PA" + n + std::string(4 - n.size(), ' ') + "   ALL   " +
                       "       0112" + n + std::string(2 - n.size(), ' ') + "    Bericht nummer " +
                       n + std::string(14 - n.size(), ' ');
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], " 1297     PA98     ALL          011298    Bericht nummer 98            ");
  EXPECT_EQ(box.menu(), menu_file_of(lines));
  EXPECT_EQ(box.error_row(), "");
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/lijst.sqf"));
  EXPECT_EQ(box.machine.session().directory('C'), "\\");
  EXPECT_EQ(box.machine.clock.now(), 1000.0);  // no pause
}

TEST(Mbxlist, ShowsTheBannerAndTheBlinkingWaitingText) {
  Box box;
  box.run();
  const dos::Screen screen = box.screen();
  EXPECT_EQ(screen.mode(), dos::VideoMode::co80x25);
  EXPECT_EQ(screen.row_text(2),
            std::string(21, ' ') + "PKT_BX  Ver. 1.3     QQ9ZZZ" + std::string(80 - 48, ' '));
  EXPECT_EQ(screen.row_text(4),
            std::string(25, ' ') + "Een ogenblikje aub!" + std::string(80 - 44, ' '));
  // The banner's 27 characters from column 22 end at 48, the waiting text's 19 from column 26 at
  // 44; column 45 must not blink.
  for (int col = 22; col <= 48; ++col) EXPECT_EQ(screen.cell(2, col).attr, 0x07) << col;
  for (int col = 26; col <= 44; ++col) EXPECT_EQ(screen.cell(4, col).attr, 0x87) << col;
  EXPECT_EQ(screen.cell(4, 45).attr, 0x07);
  for (const int row : {1, 3, 5, 6, 7, 8, 9, 25}) EXPECT_EQ(Box::trimmed(screen.row_text(row)), "");
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST(Mbxlist, IgnoresItsCommandLine) {
  Box plain;
  plain.run();
  Box with_words;
  with_words.machine.run(list::run, {"1203", "/X"});
  EXPECT_EQ(with_words.menu(), plain.menu());
}

TEST(Mbxlist, FailuresEndInTheTrapAndLeaveAnOldMenuFile) {
  const auto cfg = [](const char* mailbox, const char* output, const char* limit) {
    // Captures by copy, since it runs after the outer lambda has returned.
    return [=](Box& b) { b.write("/c/BOX/pkt_bx.cfg", config_text(mailbox, output, limit)); };
  };
  const std::vector<FailureCase> cases = {
      {"no configuration", [](Box& b) { b.machine.fs.remove("/c/BOX/pkt_bx.cfg"); }, 53},
      {"eleven lines",
       [](Box& b) {
         // Drops the last line, from AANTAL on, so the reader runs out of input.
         const std::string text = config_text();
         b.write("/c/BOX/pkt_bx.cfg", text.substr(0, text.rfind("AANTAL")));
       },
       62},
      {"everything empty", cfg("", "", "0"), 100},
      {"output directory empty", cfg("C:\\BOX", "", "0"), 101},
      {"menu limit 0", cfg("C:\\BOX", "C:\\BOX", "0"), 102},
      {"menu limit without a number", cfg("C:\\BOX", "C:\\BOX", "veel"), 102},
      {"no COMSPEC", [](Box& b) { b.machine.environment.erase("COMSPEC"); }, 5},
      {"no listing", [](Box& b) { b.listing.reset(); }, 53},
      {"one record", [](Box& b) { b.write("/c/BOX/pkthost.dms", testing::records(1)); }, 5},
      {"two records", [](Box& b) { b.write("/c/BOX/pkthost.dms", testing::records(2)); }, 5},
  };
  for (const FailureCase& c : cases) {
    Box box;
    // None of these runs gets as far as writing, so this text must survive them.
    box.write("/c/BOX/pkthost.txt", "old menu");
    c.set_up(box);
    box.run();
    EXPECT_EQ(box.error_row(), trap_row(c.number)) << c.name;
    EXPECT_EQ(box.farewell_row(), "U verlaat nu het programma.") << c.name;
    EXPECT_EQ(box.menu(), "old menu") << c.name;
    EXPECT_EQ(box.machine.clock.now(), 1036.0) << c.name;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << c.name;
    EXPECT_EQ(Box::trimmed(box.screen().row_text(2)).substr(21), "PKT_BX  Ver. 1.3     QQ9ZZZ")
        << c.name;
  }
}

TEST(Mbxlist, ConfigurationErrorsComeBeforeTheInterpreterRuns) {
  Box box;
  box.write("/c/BOX/pkt_bx.cfg", config_text("C:\\BOX", "", "20"));
  box.run();
  EXPECT_EQ(box.error_row(), trap_row(101));
  // The configuration is checked before the mail scan, so nothing has been started yet.
  EXPECT_TRUE(box.machine.launcher.started.empty());
}

TEST(Mbxlist, MenuFileFailures) {
  const std::vector<FailureCase> cases = {
      {"missing output folder",
       [](Box& b) { b.write("/c/BOX/pkt_bx.cfg", config_text("C:\\BOX", "C:\\NOPE", "9")); }, 76},
      {"access denied",
       [](Box& b) { b.machine.fs.fail_path("/c/BOX/pkthost.txt", dos::kAccessDenied); }, 75},
  };
  for (const FailureCase& c : cases) {
    Box box;
    c.set_up(box);
    box.run();
    EXPECT_EQ(box.error_row(), trap_row(c.number)) << c.name;
    EXPECT_EQ(box.machine.session().directory('C'), "\\") << c.name;
  }
}

TEST(Mbxlist, AFullDiskIs61AndTheMenuFileKeepsWhatFitted) {
  // Both boxes hold the same records and differ only in disk space, so the menu of the whole run
  // is the text the other must match up to byte 200. It has to be longer than that, or no write
  // would fail.
  Box full;
  full.write("/c/BOX/pkthost.dms", testing::records(40));
  Box whole;
  whole.write("/c/BOX/pkthost.dms", testing::records(40));
  whole.run();
  // Room for the menu file's first 200 bytes once the listing is deleted.
  full.machine.fs.set_disk_full_after(200);
  full.run();
  EXPECT_EQ(full.error_row(), trap_row(61));
  EXPECT_EQ(full.menu(), whole.menu().substr(0, 200));
}

// A run that follows one killed while it wrote the menu file: its own
// failure or success aside, the menu file is whole and the temporary gone.
TEST(Mbxlist, FinishesWhatAKilledRunLeft) {
  // The same default box as in the cases below, so its menu is what their good runs must write.
  Box good;
  good.run();
  const std::string written = good.menu();
  struct Case {
    const char* name;
    bool old_menu;  // "old menu" beside the temporary
    bool fails;     // the run fails before it writes (no listing: 53)
    std::string menu;
  };
  // The temporary ending in .pktbx is dropped, the one ending in -ok becomes the menu file. The
  // failing cases show this on its own, because the missing listing stops the run after the
  // recovery and before the writing.
  const std::vector<Case> cases = {
      {"a write that never ended, then a failure", true, true, "old menu"},
      {"killed before the rename, then a failure", false, true, "whole menu"},
      {"a write that never ended, then a good run", true, false, written},
      {"killed before the rename, then a good run", false, false, written},
  };
  for (const Case& c : cases) {
    Box box;
    if (c.old_menu) box.write("/c/BOX/pkthost.txt", "old menu");
    // A temporary is only ever half written; once whole it has the
    // finished name.
    if (c.old_menu) {
      box.write("/c/BOX/pkthost-txt.pktbx", "half a me");
    } else {
      box.write("/c/BOX/pkthost-txt.pktbx-ok", "whole menu");
    }
    if (c.fails) box.listing.reset();
    box.run();
    EXPECT_EQ(box.error_row(), c.fails ? trap_row(53) : "") << c.name;
    EXPECT_EQ(box.menu(), c.menu) << c.name;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/pkthost-txt.pktbx")) << c.name;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/pkthost-txt.pktbx-ok")) << c.name;
  }
}

TEST(Mbxlist, AMenuFileBeingWrittenDoesNotShowInADirectoryListing) {
  Box box;
  box.machine.install_program("/c/COMMAND.COM", command::run);
  box.write("/c/BOX/pkthost.txt", "old menu");
  box.write("/c/BOX/pkthost-txt.pktbx", "half a me");
  box.machine.run(
      [](dos::Dos& dos) { common::run_interpreter(dos, "C:\\COMMAND.COM", "dir>dir.txt"); });
  const std::string listing = box.read("/c/BOX/dir.txt");
  // The listing pads the name to eight columns and adds a blank, hence two blanks after PKTHOST.
  // The temporary has 11 characters before its dot and 5 after it, too many for an 8.3 name.
  EXPECT_NE(listing.find("PKTHOST  TXT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("PKTBX"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("pktbx"), std::string::npos) << listing;
}

TEST(Mbxlist, AnEmptyMessageDirectoryGivesTheFixedLinesOnly) {
  Box box;
  box.machine.fs.remove("/c/BOX/pkthost.dms");
  box.run();
  // A missing message directory is created empty, and no records are no error, whereas one or two
  // records are 5.
  EXPECT_EQ(box.menu(), menu_file_of({}));
  EXPECT_EQ(box.read("/c/BOX/pkthost.dms"), "");
  EXPECT_EQ(box.error_row(), "");
}

// The run sets co80x25 and has no step of its own that sets the old mode back; that happens when
// the program ends and leaves a blank screen, so the text written before is gone too.
TEST(Mbxlist, PutsBackTheStartingMode) {
  Box box;
  box.machine.edit_session([](dos::Session& s) {
    s.screen.set_mode(dos::VideoMode::co80x50);
    s.screen.write("before", 0x1F);
  });
  box.run();
  const dos::Screen screen = box.screen();
  EXPECT_EQ(screen.mode(), dos::VideoMode::co80x50);
  for (int row = 1; row <= 50; ++row) EXPECT_EQ(Box::trimmed(screen.row_text(row)), "") << row;
  EXPECT_EQ(screen.cursor_shape(), dos::default_cursor_shape(dos::VideoMode::co80x50));
}

TEST(Mbxlist, TheRealInterpreterListsInNameOrder) {
  Box box;
  box.machine.install_program("/c/COMMAND.COM", command::run);
  // Written out of order, so 40 comes first only when /on sorts the listing.
  for (const char* name : {"00000041.MES", "00000042.MES", "00000040.MES"}) {
    box.write(std::string("/c/BOX/mail/") + name, "From PA3ABC\r\n");
  }
  box.write("/c/BOX/pkthost.dms", testing::records(4, 7));  // numbers 40, 41
  box.run();
  EXPECT_EQ(box.error_row(), "");
  // Only the step from number byte 7 to 8 counts, not the values: 40 comes from the listing and 41
  // is one more. The highest position is written first.
  EXPECT_EQ(box.menu(), menu_file_of({summary_line(record(8).substr(0, 80), 41),
                                      summary_line(record(7).substr(0, 80), 40)}));
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/lijst.sqf"));
}

TEST(Mbxlist, TheRealInterpreterOnAnEmptyMailStoreGivesBase0) {
  Box box;
  box.machine.install_program("/c/COMMAND.COM", command::run);
  box.write("/c/BOX/pkthost.dms", testing::records(3, 9));
  box.run();
  EXPECT_EQ(box.menu(), menu_file_of({summary_line(record(9).substr(0, 80), 0)}));
}

// Whatever the bytes, a run ends in the trap or in a menu file, and soon.
TEST(Mbxlist, GarbageEndsInTheTrapOrAMenuFile) {
  // A fixed seed, so a failing case can be repeated.
  std::mt19937 random(20240611);
  const auto garbage = [&](std::size_t longest) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), '\0');
    for (char& ch : text) ch = static_cast<char>(random());
    return text;
  };
  // Garbage that still looks like lines now and then, so more of it gets past the reader.
  const auto lines = [&](std::size_t longest) {
    std::string text = garbage(longest);
    for (char& ch : text) {
      // About one character in eight becomes CR, LF, a comma, a blank, a quote or Ctrl-Z.
      if (random() % 8 == 0) ch = "\r\n, \"\x1a"[random() % 6];
    }
    return text;
  };
  // A value of a configuration line: any bytes but those that end an item.
  const auto value = [&](std::size_t longest) {
    std::string text = garbage(longest);
    std::erase_if(text, [](char ch) {
      return std::string_view("\r\n,\"\x1a").find(ch) != std::string_view::npos;
    });
    // The prefix is added after the filter, so the result has at least three characters and the
    // substr(3) below stays in range.
    return "C:\\" + text;
  };
  for (int i = 0; i < 300; ++i) {
    Box box;
    // One input is spoilt per case and the others stay good, so a failure in an earlier stage does
    // not hide what garbage does to a later one.
    switch (i % 3) {
      case 0:
        // Here i is a multiple of 3. Odd ones get a whole garbage file; even ones get two garbage
        // directories and a limit, which is garbage text when i % 4 is not 0 and otherwise a
        // number from -10 to 30.
        box.write("/c/BOX/pkt_bx.cfg",
                  i % 2
                      ? lines(400)
                      : config_text(value(20), value(20),
                                    i % 4 ? value(6).substr(3)
                                          : std::to_string(static_cast<int>(random() % 41) - 10)));
        break;
      case 1:
        box.listing = i % 2 ? garbage(400) : lines(400);
        break;
      case 2:
        box.write("/c/BOX/pkthost.dms", garbage(2000));
        break;
    }
    box.run();
    const bool trapped = box.error_row().starts_with("Fout ");
    bool menu_written = false;
    // A garbage output directory may put the menu file elsewhere, so the search covers the paths
    // of the whole file system.
    for (const std::string& path : box.machine.fs.paths()) {
      if (!path.ends_with("/pkthost.txt")) continue;
      const std::string menu = box.read(path);
      // Both ends are checked, so a menu file cut short does not count as written.
      menu_written = menu.starts_with(testing::kHeadLine) &&
                     menu.ends_with(std::string("\r\n") + testing::kHeadLine + "PKT_BX>\r\n");
    }
    EXPECT_TRUE(trapped != menu_written) << "case " << i << ": " << box.error_row();
    EXPECT_LE(box.machine.clock.now(), 1036.0) << "case " << i;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << "case " << i;
  }
}

}  // namespace
}  // namespace list

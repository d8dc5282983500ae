#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

// mbxgate's menu without a run: asked again with nothing changed, the gate
// sends the menu of the last run without running mbxlist (its menu file is
// left as it was); after any change to what the menu is made from, the next
// //lijst runs mbxlist again, and either way the user gets the bytes that a
// fresh run of mbxlist on the box as it then is writes.

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string kGreeting = "Welkom bij de PKT_BX mailbox.\r\n";
const std::string kFarewell = "Tot ziens, 73!\r\n";

// The sample box on a drive of its own, and the gate's folders.
struct Box {
  Box() { copy_sample_box(drive); }

  // The menu the gate sends when a visit starts, which it must send again
  // for //lijst in the same visit.
  std::string ask() const {
    GateUser user(bin_dir() + "/mbxgate",
                  {"--drive", "C=" + drive.path(), "--cd", "C:\\BOX", "--log", logs / "log"},
                  Wire::pipes, {{"TMPDIR", sessions.path()}, {"PATH", "/nonexistent"}});
    user.type("//lijst\r//bye\r");
    user.stop_typing();
    const std::string out = user.read_to_end();
    EXPECT_EQ(user.wait(), 0);
    EXPECT_EQ(user.errors(), "");
    const std::size_t both = out.size() - std::min(out.size(), kGreeting.size() + kFarewell.size());
    const std::string menu = out.substr(std::min(out.size(), kGreeting.size()), both / 2);
    EXPECT_EQ(out, kGreeting + menu + menu + kFarewell);
    return menu;
  }

  // The menu file as it stands: a run of mbxlist puts a new one in place.
  std::string menu_file_identity() const {
    struct stat st {};
    if (::stat((drive / "BOX/pkthost.txt").c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  }

  // What mbxlist writes on a copy of the box as it is now, run by dosrun.
  std::string fresh_menu() const {
    const TempDir copy;
    fs::copy(fs::path(drive.path()) / "BOX", fs::path(copy.path()) / "BOX",
             fs::copy_options::recursive);
    const fs::path stale = fs::path(copy.path()) / "BOX/pkthost.txt";
    fs::remove(stale);
    RunOptions options;
    options.env.emplace("COMSPEC", std::nullopt);
    const Result run =
        e2e::run("dosrun", {"--drive", "C=" + copy.path(), "--cd", "C:\\BOX", "mbxlist"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    return copy.read("BOX/pkthost.txt");
  }

  TempDir drive;
  TempDir sessions;
  TempDir logs;
};

// The same length, one byte other: only the text tells the change.
void change_in_place(const std::string& file, std::size_t at) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekg(static_cast<std::streamoff>(at));
  char c = 0;
  stream.get(c);
  stream.seekp(static_cast<std::streamoff>(at));
  stream.put(c == 'X' ? 'Y' : 'X');
}

struct Change {
  std::string name;
  std::function<void(const Box&)> make;
};

TEST(GateMenu, IsSentWithoutARunUntilAnythingItIsMadeFromChanges) {
  const Change changes[] = {
      {"a record's text in pkthost.dms, in place",
       [](const Box& box) { change_in_place(box.drive / "BOX/pkthost.dms", 20); }},
      {"the menu limit in pkt_bx.cfg",
       [](const Box& box) {
         std::string config = box.drive.read("BOX/pkt_bx.cfg");
         config.replace(config.find("AANTAL=10"), 9, "AANTAL=2");
         box.drive.write("BOX/pkt_bx.cfg", config);
       }},
      {"a message of a lower number added",
       [](const Box& box) {
         box.drive.write("BOX/mail/00001100.MES", "From: PA3ABC\r\nNieuw\r\n");
       }},
      {"a message of a higher number added",
       [](const Box& box) {
         box.drive.write("BOX/mail/00001300.MES", "From: PA3ABC\r\nNieuw\r\n");
       }},
      {"the first message removed",
       [](const Box& box) { box.drive.remove("BOX/mail/00001200.MES"); }},
      {"a new file beside the configuration",
       [](const Box& box) { box.drive.write("BOX/PKTHOST.DMS.bak", "anders"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const Box box;
    const std::string first = box.ask();
    EXPECT_EQ(first, box.fresh_menu());
    const std::string written = box.menu_file_identity();
    ASSERT_NE(written, "missing");

    // Nothing changed: the same bytes, and mbxlist did not run.
    EXPECT_EQ(box.ask(), first);
    EXPECT_EQ(box.menu_file_identity(), written);

    change.make(box);
    const std::string after = box.ask();
    EXPECT_NE(box.menu_file_identity(), written) << "mbxlist did not run after the change";
    EXPECT_EQ(after, box.fresh_menu());

    // And the new menu is the one kept.
    const std::string rewritten = box.menu_file_identity();
    EXPECT_EQ(box.ask(), after);
    EXPECT_EQ(box.menu_file_identity(), rewritten);
  }
}

TEST(GateMenu, IsNotSentOnceItsConfigurationIsGone) {
  const Box box;
  const std::string menu = box.ask();
  const std::string config = box.drive.read("BOX/pkt_bx.cfg");
  box.drive.remove("BOX/pkt_bx.cfg");
  EXPECT_EQ(box.ask(), "PKT_BX> De mailbox is nu niet beschikbaar.\r\n");
  box.drive.write("BOX/pkt_bx.cfg", config);
  EXPECT_EQ(box.ask(), menu);
}

}  // namespace
}  // namespace e2e

#include "gate/box_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace gate {
namespace {

namespace fs = std::filesystem;

// A drive with C:\BOX holding a mail folder of one message and a directory,
// gone with the test.
struct Box {
  Box() {
    std::string pattern = (fs::temp_directory_path() / "box-view-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(folder() / "mail");
    write("mail/00000001.MES", "message\r\n");
    write("pkthost.dms", "");
    session = prepare_box({"C=" + (root / "C").string()}, "C:\\BOX");
  }
  ~Box() { fs::remove_all(root); }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  fs::path folder() const { return root / "C" / "BOX"; }
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(folder() / relative, std::ios::binary) << text;
  }
  // A new file in the place of the old, as a replace by rename makes it.
  void replace(const std::string& relative, const std::string& text) const {
    write(relative + ".new", text);
    fs::rename(folder() / (relative + ".new"), folder() / relative);
  }

  fs::path root;
  BoxSession session;
};

struct Case {
  std::string name;
  std::function<void(const Box&)> change;
  bool unchanged;
};

// What tells a change apart here is never a time alone, which may not
// move between two writes in the same tick.
TEST(BoxView, TellsTheBoxUnchangedUntilItsMailOrDirectoryChanges) {
  const Case cases[] = {
      {"nothing", [](const Box&) {}, true},
      {"the programs' output beside them",
       [](const Box& b) {
         b.write("PKTHOST.TXT", "menu\r\n");
         b.write("TEMP.TXT", "read\r\n");
       },
       true},
      {"the directory written anew", [](const Box& b) { b.replace("pkthost.dms", ""); }, false},
      {"the directory grown", [](const Box& b) { b.write("pkthost.dms", std::string(128, ' ')); },
       false},
      {"the directory gone", [](const Box& b) { fs::remove(b.folder() / "pkthost.dms"); }, false},
      {"another mail folder",
       [](const Box& b) {
         fs::create_directory(b.folder() / "mail.new");
         fs::rename(b.folder() / "mail", b.folder() / "mail.old");
         fs::rename(b.folder() / "mail.new", b.folder() / "mail");
       },
       false},
  };
  for (const Case& c : cases) {
    const Box box;
    const ViewOutcome seen = view_of(box.session);
    ASSERT_EQ(seen.kind, ViewOutcome::Kind::view) << c.name << ": " << seen.why;
    EXPECT_EQ(seen.view.files.count(1), 1U) << c.name;
    c.change(box);
    EXPECT_EQ(unchanged(box.session, seen.paths, seen.stamp), c.unchanged) << c.name;
  }
}

// A directory of another spelling may come where there was none.
TEST(BoxView, TellsNothingOfABoxWithoutItsDirectory) {
  const Box box;
  fs::remove(box.folder() / "pkthost.dms");
  const ViewOutcome seen = view_of(box.session);
  ASSERT_EQ(seen.kind, ViewOutcome::Kind::view) << seen.why;
  EXPECT_FALSE(unchanged(box.session, seen.paths, seen.stamp));
}

}  // namespace
}  // namespace gate

/*
 * Pins down what other tests rely on in the in-memory host: which open modes create, empty or
 * refuse, how injected faults and limits show, and what survives a remove or rename. Refusals are
 * read through code_of, which turns a thrown Error into its code and gives 0 when nothing is
 * thrown. Each test builds its own objects, so a fault set in one does not reach another.
 */
#include "dos/fake_host.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/error.h"
#include "dos/error_testing.h"

namespace dos {
namespace {

// The small buffer makes content over 7 bytes take several reads; the loop ends on the read that
// gives 0.
std::string read_all(HostFile& file) {
  std::string out;
  char buffer[7];
  while (const std::size_t n = file.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

TEST(MemoryFs, OpenModes) {
  MemoryFs fs;
  fs.add_file("/c/box/a.txt", "hello");
  EXPECT_EQ(fs.paths(), (std::vector<std::string>{"/c/", "/c/box/", "/c/box/a.txt"}));

  EXPECT_EQ(read_all(*fs.open("/c/box/a.txt", OpenMode::read)), "hello");
  EXPECT_EQ(code_of([&] { fs.open("/c/box/b.txt", OpenMode::read); }), kFileNotFound);
  EXPECT_EQ(code_of([&] { fs.open("/c/nope/b.txt", OpenMode::write); }), kPathNotFound);
  EXPECT_EQ(code_of([&] { fs.open("/c/box", OpenMode::read_write); }), kAccessDenied);
  // The open succeeds here; it is the write on a read-only handle that is refused.
  EXPECT_EQ(code_of([&] { fs.open("/c/box/a.txt", OpenMode::read)->write("x", 1); }),
            kAccessDenied);

  {
    auto rw = fs.open("/c/box/a.txt", OpenMode::read_write);  // keeps the content
    // Position 5 is the end of "hello", so the write grows the file to 6 bytes.
    rw->seek(5);
    EXPECT_EQ(rw->write("!", 1), 1u);
    EXPECT_EQ(rw->length(), 6u);
  }
  EXPECT_EQ(fs.content("/c/box/a.txt"), "hello!");
  fs.open("/c/box/a.txt", OpenMode::write);  // empties it
  EXPECT_EQ(fs.content("/c/box/a.txt"), "");
  fs.open("/c/box/new.txt", OpenMode::read_write);
  EXPECT_EQ(fs.content("/c/box/new.txt"), "");
}

TEST(MemoryFs, Faults) {
  MemoryFs fs;
  fs.add_file("/c/a", "abc");
  fs.set_max_open(2);
  {
    auto one = fs.open("/c/a", OpenMode::read);
    auto two = fs.open("/c/a", OpenMode::read);
    EXPECT_EQ(fs.open_files(), 2);
    EXPECT_EQ(code_of([&] { fs.open("/c/a", OpenMode::read); }), kTooManyOpenFiles);
  }
  EXPECT_EQ(fs.open_files(), 0);

  fs.fail_path("/c/a", kSharingViolation);
  EXPECT_EQ(code_of([&] { fs.stat("/c/a"); }), kSharingViolation);
  EXPECT_EQ(code_of([&] { fs.open("/c/a", OpenMode::read); }), kSharingViolation);
  EXPECT_EQ(code_of([&] { fs.remove("/c/a"); }), kSharingViolation);
  // A fault is tied to one exact path, so the folder above still answers.
  EXPECT_EQ(code_of([&] { fs.stat("/c"); }), 0);
  fs.fail_path("/c/a", 0);

  fs.fail_reads(kReadFault);
  char byte;
  EXPECT_EQ(code_of([&] { fs.open("/c/a", OpenMode::read)->read(&byte, 1); }), kReadFault);

  // The budget counts what all writes add, across files.
  fs.set_disk_full_after(5);
  // Of the budget of 5, "abc" takes 3, "xyz" gets only 2 and "d" nothing. This handle and the
  // temporary one below just fit the limit of 2 open files.
  auto out = fs.open("/c/out", OpenMode::write);
  EXPECT_EQ(out->write("abc", 3), 3u);
  EXPECT_EQ(fs.open("/c/other", OpenMode::write)->write("xyz", 3), 2u);
  EXPECT_EQ(out->write("d", 1), 0u);
  EXPECT_EQ(fs.content("/c/out"), "abc");
  EXPECT_EQ(fs.free_bytes("/c"), 0u);
}

TEST(MemoryFs, RemoveKeepsOpenHandlesWorking) {
  MemoryFs fs;
  fs.add_file("/c/a", "abc");
  auto file = fs.open("/c/a", OpenMode::read);
  fs.remove("/c/a");
  EXPECT_FALSE(fs.exists("/c/a"));
  EXPECT_EQ(read_all(*file), "abc");
  EXPECT_EQ(code_of([&] { fs.remove("/c/a"); }), kFileNotFound);
  EXPECT_EQ(code_of([&] { fs.remove("/c"); }), kAccessDenied);
}

TEST(MemoryFs, RenameNeverReplaces) {
  MemoryFs fs;
  fs.add_file("/c/a", "abc");
  fs.add_file("/c/b", "b");
  fs.add_folder("/c/sub");
  // Opened before the move, so that reading it afterwards shows the handle follows the node to its
  // new folder and name.
  const auto file = fs.open("/c/a", OpenMode::read);
  struct Case {
    const char* from;
    const char* to;
    int code;
  } const cases[] = {
      {"/c/none", "/c/x", kFileNotFound},   {"/c/none/a", "/c/x", kPathNotFound},
      {"/c/a", "/c/none/x", kPathNotFound}, {"/c/a", "/c/b", kAccessDenied},
      {"/c/a", "/c/sub", kAccessDenied},    {"/c/sub", "/c/x", kAccessDenied},
  };
  // Equal paths after the loop show that none of the refused renames moved anything.
  const std::vector<std::string> before = fs.paths();
  for (const Case& c : cases) {
    EXPECT_EQ(code_of([&] { fs.rename(c.from, c.to); }), c.code) << c.from << " " << c.to;
  }
  EXPECT_EQ(fs.paths(), before);

  fs.rename("/c/a", "/c/sub/A");
  EXPECT_EQ(fs.paths(), (std::vector<std::string>{"/c/", "/c/b", "/c/sub/", "/c/sub/A"}));
  EXPECT_EQ(fs.content("/c/sub/A"), "abc");
  EXPECT_EQ(read_all(*file), "abc");

  // The fault is tried on the source and then on the target, which need not exist to have one.
  for (const char* faulty : {"/c/b", "/c/c"}) {
    fs.fail_path(faulty, kSharingViolation);
    EXPECT_EQ(code_of([&] { fs.rename("/c/b", "/c/c"); }), kSharingViolation) << faulty;
    fs.fail_path(faulty, 0);
  }
  EXPECT_EQ(fs.content("/c/b"), "b");
}

TEST(ManualClock, TicksAndKeys) {
  ManualClock clock;
  ScriptedKeyboard keys(clock);
  EXPECT_EQ(clock.ticks(), 1000u);
  // Three idles of 1/4 reach 1000.75, still tick 1000; the fourth makes 1001.
  for (int i = 0; i < 3; ++i) clock.idle();
  EXPECT_EQ(clock.ticks(), 1000u);
  clock.idle();
  EXPECT_EQ(clock.ticks(), 1001u);

  EXPECT_FALSE(keys.key_pressed());
  keys.press_at(1002.5);
  // 1001 + 1.25 = 1002.25 falls short of 1002.5; the next 0.25 lands on it exactly, and an equal
  // time counts as pressed.
  clock.advance(1.25);
  EXPECT_FALSE(keys.key_pressed());
  clock.advance(0.25);
  EXPECT_TRUE(keys.key_pressed());
  EXPECT_TRUE(keys.key_pressed());  // not consumed
  EXPECT_EQ(keys.polls, 4);
}

TEST(FakeLauncher, FaultsAndMissingPrograms) {
  MemoryMachine m;
  int runs = 0;
  m.install_program("/bin/child", [&](Dos&) { ++runs; });
  m.launcher.fail_with(kInsufficientMemory);
  EXPECT_EQ(code_of([&] { m.launcher.run("/bin/child", "x", "/session"); }), kInsufficientMemory);
  // Asked twice because the fault stays until fail_with(0) and is not used up by one start.
  EXPECT_EQ(code_of([&] { m.launcher.run("/bin/child", "x", "/session"); }), kInsufficientMemory);
  m.launcher.fail_with(0);
  EXPECT_EQ(code_of([&] { m.launcher.run("/bin/other", "x", "/session"); }), kFileNotFound);
  m.launcher.run("/bin/child", "/C cd\\", "/session");
  EXPECT_EQ(runs, 1);
  // The three refused starts left no entry.
  EXPECT_EQ(m.launcher.started, (std::vector<std::string>{"/bin/child /C cd\\"}));
}

}  // namespace
}  // namespace dos

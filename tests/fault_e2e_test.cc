// The programs when the host lets them down: a disk that fills up while an
// output file is written, and an interpreter that is missing, cannot run or
// dies. Each run goes through dosrun in a session of its own, on a box in a
// temporary folder.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/texts.h"

namespace {

using e2e::crlf;

// `count` records whose number bytes count up from 176 (base 1200 from the
// mail store): the last two are never listed.
std::vector<e2e::Record> records(int count) {
  std::vector<e2e::Record> all;
  for (int i = 0; i < count; ++i) {
    all.push_back(
        {static_cast<unsigned char>((176 + i) % 256), "Bericht nummer " + std::to_string(i)});
  }
  return all;
}

// Every path below a folder with the content of its files (folders end in
// '/' and have none), to show that a run touched nothing it should not.
std::map<std::string, std::string> snapshot(const e2e::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& path : dir.tree()) {
    files[path] = path.ends_with('/') ? "" : dir.read(path);
  }
  return files;
}

// A box with two messages and the directory of `count` records.
struct FaultBox : e2e::Box {
  explicit FaultBox(const std::string& output = "C:\\BOX", int count = 6,
                    const std::string& limit = "10") {
    write_config(output, limit);
    write_directory(records(count));
    write_message(1200, "Via: relay\r\nFrom: PA3ABC\r\nHallo allemaal\r\n");
    write_message(1201, "From: PE1XYZ\r\nKort bericht\r\n");
  }
};

// A tmpfs of a given size on a folder, for as long as the guard lives.
class TmpfsMount {
 public:
  TmpfsMount(std::string folder, std::size_t bytes) : folder_(std::move(folder)) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    // A process that still has a file open there must not keep it mounted.
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

std::uint64_t bytes_free(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

constexpr std::size_t kDiskSize = 64 * 1024;

std::string cannot_mount(const std::string& folder, const TmpfsMount& mount) {
  return "cannot mount a tmpfs on " + folder + " (" + mount.error() +
         "): the full-disk cases need root with the right to mount, which this process or "
         "container lacks";
}

// Takes all the room of the tmpfs on `relative` below the drive but `room`
// bytes with a file of its own.
void fill_all_but(const e2e::TempDir& drive, const std::string& relative, std::uint64_t room) {
  const std::string folder = drive / relative;
  const std::uint64_t free = bytes_free(folder);
  ASSERT_GT(free, room);
  drive.write(relative + "/vol.bin", std::string(free - room, 'x'));
  ASSERT_EQ(bytes_free(folder), room) << "the tmpfs did not fill as planned";
}

// A box whose output folder C:\UIT is a small tmpfs. A tmpfs hands out
// whole pages, so the least room a new file can find there is one page; an
// output file larger than that is cut by the full disk.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.drive().make_folder("UIT");
    mount.emplace(box.drive() / "UIT", kDiskSize);
    if (!mount->mounted()) GTEST_SKIP() << cannot_mount(box.drive() / "UIT", *mount);
  }

  void leave_free(std::uint64_t room) { fill_all_but(box.drive(), "UIT", room); }

  FaultBox box{"C:\\UIT", 102, "100"};  // a menu of 100 summary lines, over 7000 bytes
  std::optional<TmpfsMount> mount;
};

TEST_F(FullDiskTest, TheMenuFileKeepsWhatFittedAndTheScreenShows61) {
  // The whole menu, while the disk still has room.
  const e2e::Result first = box.dosrun({"mbxlist"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string menu = box.drive().read("UIT/pkthost.txt");
  ASSERT_TRUE(menu.ends_with(crlf(e2e::kMenuEnd))) << menu;
  ASSERT_GT(menu.size(), 4096u + 100u);
  box.drive().remove("UIT/pkthost.txt");

  const std::uint64_t room = 4096;
  ASSERT_NO_FATAL_FAILURE(leave_free(room));
  std::map<std::string, std::string> expected = snapshot(box.drive());
  const e2e::Result result = box.dosrun({"mbxlist"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[e2e::kFaultRow - 1], e2e::fault_row(61));
  EXPECT_EQ(rows[e2e::kLeaving.row - 1], e2e::screen_row(e2e::kLeaving));
  expected["UIT/pkthost.txt"] = menu.substr(0, room);
  EXPECT_EQ(snapshot(box.drive()), expected) << "the menu file must hold the first " << room
                                             << " bytes of the menu and nothing else may change";
  // The menu writer had made the root of C: the current directory.
  EXPECT_EQ(box.where(), "C:\\\n");
}

TEST_F(FullDiskTest, TheReaderOutputKeepsWhatFittedWithoutThePrompt) {
  std::string message = "From: PA3ABC\r\n";
  for (int i = 0; i < 200; ++i) {
    message += "Regel " + std::to_string(i) + " van een lang bericht\r\n";
  }
  box.write_message(1300, message);
  const std::uint64_t room = 4096;
  ASSERT_GT(message.size(), room);
  ASSERT_NO_FATAL_FAILURE(leave_free(room));
  std::map<std::string, std::string> expected = snapshot(box.drive());

  const e2e::Result result = box.dosrun({"mbxread", "1300"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, crlf(e2e::kOtherError));
  expected["UIT/temp.txt"] = message.substr(0, room);
  EXPECT_EQ(snapshot(box.drive()), expected)
      << "temp.txt must hold the first " << room
      << " bytes of the message, without \"PKT-BX>\", and nothing else may change";
  // The failure came after the root change and before the last one.
  EXPECT_EQ(box.where(), "C:\\\n");
}

// An output of many blocks, which the reader writes while it fills the next:
// a disk that cuts one of the later ones short keeps what it took of it and
// nothing of the blocks after, and the old output of the same size is gone
// as ever.
TEST(FullDiskManyBlocks, TheReaderOutputKeepsWhatFittedWithoutThePrompt) {
  FaultBox box{"C:\\UIT"};
  box.drive().make_folder("UIT");
  TmpfsMount mount(box.drive() / "UIT", 8 * 1024 * 1024);
  if (!mount.mounted()) GTEST_SKIP() << cannot_mount(box.drive() / "UIT", mount);
  std::string message = "From: PA3ABC\r\n";
  for (int i = 0; message.size() < 1'500'000; ++i) {
    message += "Regel " + std::to_string(i) + " van een heel lang bericht\r\n";
  }
  box.write_message(1300, message);
  const std::uint64_t room = 700 * 1024;  // in the third block, whole pages
  box.drive().write("UIT/temp.txt", std::string(2'000'000, 'o'));
  ASSERT_NO_FATAL_FAILURE(fill_all_but(box.drive(), "UIT", room));
  std::map<std::string, std::string> expected = snapshot(box.drive());

  const e2e::Result result = box.dosrun({"mbxread", "1300"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, crlf(e2e::kOtherError));
  expected["UIT/temp.txt"] = message.substr(0, room);
  EXPECT_TRUE(snapshot(box.drive()) == expected)
      << "temp.txt must hold the first " << room
      << " bytes of the message, without \"PKT-BX>\", and nothing else may change";
}

// A box whose own folder C:\BOX is a small tmpfs that is full before the
// run: the interpreter can still make the listing there (a file of no bytes
// takes no page) but cannot write a line of it.
class FullBoxFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.drive().make_folder("BOX");
    mount.emplace(box.drive() / "BOX", kDiskSize);
    if (!mount->mounted()) GTEST_SKIP() << cannot_mount(box.drive() / "BOX", *mount);
    box.write_config();
    box.write_directory(records(6));
    box.write_message(1200, "From: PA3ABC\r\nHallo allemaal\r\n");
    ASSERT_NO_FATAL_FAILURE(fill_all_but(box.drive(), "BOX", 0));
  }

  e2e::Box box;
  std::optional<TmpfsMount> mount;
};

// mbxlist reads past the end of the empty listing, which is 62 and not the
// full disk's 61, and stops before it would delete the listing.
TEST_F(FullBoxFolderTest, TheListingStaysEmptyAndTheScreenShows62) {
  std::map<std::string, std::string> expected = snapshot(box.drive());
  const e2e::Result result = box.dosrun({"mbxlist"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  const std::vector<std::string> rows = box.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[e2e::kFaultRow - 1], e2e::fault_row(62));
  EXPECT_EQ(rows[e2e::kLeaving.row - 1], e2e::screen_row(e2e::kLeaving));
  expected["BOX/lijst.sqf"] = "";
  EXPECT_EQ(snapshot(box.drive()), expected)
      << "an empty listing must be all the run adds, and no menu file may be written";
  EXPECT_EQ(box.where(), "C:\\BOX\n");
}

// Interpreters that never get to list or change anything. mbxread fails
// on each: one that cannot start is error 5; after one that died the mail
// store is looked for below the box, where the root change did not happen
// (76). Either way it is the other-error message.
struct Interpreter {
  const char* name;
  // Makes the interpreter in the tools folder; gives the COMSPEC for it.
  std::function<std::string(const e2e::TempDir&)> make;
  int list_error;  // the number mbxlist shows
};

std::string script(const e2e::TempDir& tools, const std::string& name, const std::string& body,
                   mode_t mode) {
  tools.write(name, "#!/bin/sh\n" + body, mode);
  return tools / name;
}

const Interpreter kInterpreters[] = {
    {"missing", [](const e2e::TempDir& tools) { return tools / "nothing-here"; }, 5},
    {"missing on a drive", [](const e2e::TempDir&) { return std::string("C:\\COMMAND.COM"); }, 5},
    {"not executable",
     [](const e2e::TempDir& tools) { return script(tools, "noexec", "exit 0\n", 0644); }, 5},
    // No core file may land in the box.
    {"crashing",
     [](const e2e::TempDir& tools) {
       return script(tools, "crash", "ulimit -c 0\nkill -s SEGV $$\n", 0755);
     },
     53},
    {"killed",
     [](const e2e::TempDir& tools) { return script(tools, "killed", "kill -9 $$\n", 0755); }, 53},
};

TEST(InterpreterFaults, NeitherProgramLeavesAnythingBehind) {
  struct Outcome {
    const Interpreter* interpreter;
    std::unique_ptr<FaultBox> list_box;
    std::unique_ptr<FaultBox> read_box;
    std::map<std::string, std::string> list_before;
    std::map<std::string, std::string> read_before;
    std::future<e2e::Result> list_run;
    std::future<e2e::Result> read_run;
  };
  // mbxlist pauses two seconds after every failure; the cases run side by side.
  std::vector<Outcome> outcomes;
  for (const Interpreter& interpreter : kInterpreters) {
    Outcome o{
        &interpreter, std::make_unique<FaultBox>(), std::make_unique<FaultBox>(), {}, {}, {}, {}};
    const std::string list_comspec = interpreter.make(o.list_box->tools());
    const std::string read_comspec = interpreter.make(o.read_box->tools());
    o.list_before = snapshot(o.list_box->drive());
    o.read_before = snapshot(o.read_box->drive());
    o.list_run = std::async(std::launch::async, [box = o.list_box.get(), list_comspec] {
      return box->dosrun({"mbxlist"}, {.env = {{"COMSPEC", list_comspec}}});
    });
    o.read_run = std::async(std::launch::async, [box = o.read_box.get(), read_comspec] {
      return box->dosrun({"mbxread", "1201"}, {.env = {{"COMSPEC", read_comspec}}});
    });
    outcomes.push_back(std::move(o));
  }

  for (Outcome& o : outcomes) {
    SCOPED_TRACE(std::string("interpreter ") + o.interpreter->name);
    const e2e::Result list = o.list_run.get();
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "");
    const std::vector<std::string> rows = o.list_box->screen();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rows[e2e::kFaultRow - 1], e2e::fault_row(o.interpreter->list_error));
    EXPECT_EQ(snapshot(o.list_box->drive()), o.list_before) << "mbxlist left something behind";
    EXPECT_EQ(o.list_box->where(), "C:\\BOX\n");

    const e2e::Result read = o.read_run.get();
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, crlf(e2e::kOtherError));
    EXPECT_EQ(snapshot(o.read_box->drive()), o.read_before) << "mbxread left something behind";
    EXPECT_EQ(o.read_box->where(), "C:\\BOX\n");
  }
}

}  // namespace

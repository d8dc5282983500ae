// The programs when the host lets them down: a disk that fills up while an
// output file is written, and an interpreter that is missing, cannot run or
// dies. Each run goes through dosrun in a session of its own, on a box in a
// temporary folder.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run.h"
#include "tests/temp_dir.h"

namespace {

constexpr const char* kOtherError = "PKT_BX> Wat er nu gebeurt weet ik ook niet\r\n";

std::string config(const std::string& output, int limit = 10) {
  return "PKT_BX configuratie\r\nRegel 2\r\nRegel 3\r\nRegel 4\r\nMAILBOX=C:\\BOX\r\n"
         "Regel 6\r\nUITVOER=" +
         output +
         "\r\nRegel 8\r\nRegel 9\r\nRegel 10\r\nRegel 11\r\nAANTAL=" + std::to_string(limit) +
         "\r\n";
}

// `count` records whose number bytes count up from 176 (base 1200 from the
// mail store): the last two are never listed.
std::string directory(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    std::string r(128, ' ');
    r[0] = 'B';
    r[2] = static_cast<char>((176 + i) % 256);
    const std::string subject = "Bericht nummer " + std::to_string(i);
    r.replace(14, 6, "PA3ABC");
    r.replace(21, 3, "ALL");
    r.replace(28, 6, "011226");
    r.replace(35, subject.size(), subject);
    records += r;
  }
  return records;
}

std::string at(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }

std::string fault_row(int number) {
  return at(18, "Fout  " + std::to_string(number) + "  is opgetreden;controleer de CFG-file.");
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

// A box on drive C: (C:\BOX with its mail store), a session, and a folder
// for interpreters, apart from the box so that they are not in its tree.
struct Box {
  e2e::TempDir dir;
  e2e::TempDir session_dir;
  e2e::TempDir tools;
  std::string session = session_dir / "s";

  explicit Box(const std::string& output = "C:\\BOX", int records = 6, int limit = 10) {
    dir.write("BOX/pkt_bx.cfg", config(output, limit));
    dir.write("BOX/pkthost.dms", directory(records));
    dir.write("BOX/mail/00001200.MES", "Via: relay\r\nFrom: PA3ABC\r\nHallo allemaal\r\n");
    dir.write("BOX/mail/00001201.MES", "From: PE1XYZ\r\nKort bericht\r\n");
  }

  e2e::Result run(const std::vector<std::string>& program,
                  const std::map<std::string, std::optional<std::string>>& env = {
                      {"COMSPEC", std::nullopt}}) {
    std::vector<std::string> arguments = {"--session",       session, "--drive",
                                          "C=" + dir.path(), "--cd",  "C:\\BOX"};
    arguments.insert(arguments.end(), program.begin(), program.end());
    return e2e::run("dosrun", arguments, {.cwd = dir.path(), .env = env});
  }

  // The screen's rows, trailing blanks removed.
  std::vector<std::string> screen() {
    const e2e::Result shown =
        e2e::run("dosrun", {"--session", session, "--screen"}, {.cwd = dir.path()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> rows;
    std::istringstream in(shown.out);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    rows.resize(25);
    return rows;
  }

  std::string where() {
    const e2e::Result shown =
        e2e::run("dosrun", {"--session", session, "--where"}, {.cwd = dir.path()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return shown.out;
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

// A box whose output folder C:\UIT is a small tmpfs. A tmpfs hands out
// whole pages, so the least room a new file can find there is one page; an
// output file larger than that is cut by the full disk.
class FullDiskTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kDiskSize = 64 * 1024;

  void SetUp() override {
    box.dir.make_folder("UIT");
    mount.emplace(box.dir / "UIT", kDiskSize);
    if (!mount->mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs on " << (box.dir / "UIT") << " (" << mount->error()
                   << "): the full-disk cases need root with the right to mount, which this "
                      "process or container lacks";
    }
  }

  // Takes all the room of the tmpfs but `room` bytes with a file of its own.
  void leave_free(std::uint64_t room) {
    const std::string folder = box.dir / "UIT";
    const std::uint64_t free = bytes_free(folder);
    ASSERT_GT(free, room);
    box.dir.write("UIT/vol.bin", std::string(free - room, 'x'));
    ASSERT_EQ(bytes_free(folder), room) << "the tmpfs did not fill as planned";
  }

  Box box{"C:\\UIT", 102, 100};  // a menu of 100 summary lines, over 7000 bytes
  std::optional<TmpfsMount> mount;
};

TEST_F(FullDiskTest, TheMenuFileKeepsWhatFittedAndTheScreenShows61) {
  // The whole menu, while the disk still has room.
  const e2e::Result first = box.run({"mbxlist"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string menu = box.dir.read("UIT/pkthost.txt");
  ASSERT_TRUE(menu.ends_with("PKT_BX>\r\n")) << menu;
  ASSERT_GT(menu.size(), 4096u + 100u);
  std::remove((box.dir / "UIT/pkthost.txt").c_str());

  const std::uint64_t room = 4096;
  ASSERT_NO_FATAL_FAILURE(leave_free(room));
  std::map<std::string, std::string> expected = snapshot(box.dir);
  const e2e::Result result = box.run({"mbxlist"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  const std::vector<std::string> rows = box.screen();
  EXPECT_EQ(rows[7], fault_row(61));
  EXPECT_EQ(rows[8], at(28, "U verlaat nu het programma."));
  expected["UIT/pkthost.txt"] = menu.substr(0, room);
  EXPECT_EQ(snapshot(box.dir), expected) << "the menu file must hold the first " << room
                                         << " bytes of the menu and nothing else may change";
  // The menu writer had made the root of C: the current directory.
  EXPECT_EQ(box.where(), "C:\\\n");
}

TEST_F(FullDiskTest, TheReaderOutputKeepsWhatFittedWithoutThePrompt) {
  std::string message = "From: PA3ABC\r\n";
  for (int i = 0; i < 200; ++i) {
    message += "Regel " + std::to_string(i) + " van een lang bericht\r\n";
  }
  box.dir.write("BOX/mail/00001300.MES", message);
  const std::uint64_t room = 4096;
  ASSERT_GT(message.size(), room);
  ASSERT_NO_FATAL_FAILURE(leave_free(room));
  std::map<std::string, std::string> expected = snapshot(box.dir);

  const e2e::Result result = box.run({"mbxread", "1300"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kOtherError);
  expected["UIT/temp.txt"] = message.substr(0, room);
  EXPECT_EQ(snapshot(box.dir), expected)
      << "temp.txt must hold the first " << room
      << " bytes of the message, without \"PKT-BX>\", and nothing else may change";
  // The failure came after the root change and before the last one.
  EXPECT_EQ(box.where(), "C:\\\n");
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
  tools.write(name, "#!/bin/sh\n" + body);
  ::chmod((tools / name).c_str(), mode);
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
    std::unique_ptr<Box> list_box;
    std::unique_ptr<Box> read_box;
    std::map<std::string, std::string> list_before;
    std::map<std::string, std::string> read_before;
    std::future<e2e::Result> list_run;
    std::future<e2e::Result> read_run;
  };
  // mbxlist pauses two seconds after every failure; the cases run side by side.
  std::vector<Outcome> outcomes;
  for (const Interpreter& interpreter : kInterpreters) {
    Outcome o{&interpreter, std::make_unique<Box>(), std::make_unique<Box>(), {}, {}, {}, {}};
    const std::string list_comspec = interpreter.make(o.list_box->tools);
    const std::string read_comspec = interpreter.make(o.read_box->tools);
    o.list_before = snapshot(o.list_box->dir);
    o.read_before = snapshot(o.read_box->dir);
    o.list_run = std::async(std::launch::async, [box = o.list_box.get(), list_comspec] {
      return box->run({"mbxlist"}, {{"COMSPEC", list_comspec}});
    });
    o.read_run = std::async(std::launch::async, [box = o.read_box.get(), read_comspec] {
      return box->run({"mbxread", "1201"}, {{"COMSPEC", read_comspec}});
    });
    outcomes.push_back(std::move(o));
  }

  for (Outcome& o : outcomes) {
    SCOPED_TRACE(std::string("interpreter ") + o.interpreter->name);
    const e2e::Result list = o.list_run.get();
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(o.list_box->screen()[7], fault_row(o.interpreter->list_error));
    EXPECT_EQ(snapshot(o.list_box->dir), o.list_before) << "mbxlist left something behind";
    EXPECT_EQ(o.list_box->where(), "C:\\BOX\n");

    const e2e::Result read = o.read_run.get();
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, kOtherError);
    EXPECT_EQ(snapshot(o.read_box->dir), o.read_before) << "mbxread left something behind";
    EXPECT_EQ(o.read_box->where(), "C:\\BOX\n");
  }
}

}  // namespace

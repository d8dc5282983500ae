#include "dos/posix/fs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/error_testing.h"
#include "dos/posix/errno_table.h"
#include "dos/posix/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

std::string read_all(HostFile& file) {
  std::string text(64, '\0');
  text.resize(file.read(text.data(), text.size()));
  return text;
}

// Every test runs with the kernel keeping paths beneath their drive, and
// with the walk that stands in where it cannot.
class PosixFsTest : public ::testing::TestWithParam<PosixFs::Calls> {
 protected:
  PosixFs disk{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(BothWays, PosixFsTest,
                         ::testing::Values(PosixFs::Calls::newest, PosixFs::Calls::fallback),
                         [](const auto& info) {
                           return info.param == PosixFs::Calls::newest ? "Openat2" : "Walk";
                         });

TEST_P(PosixFsTest, OpenModesCreateTruncateAndKeep) {
  const TempFolder dir;
  const std::string path = dir / "a.txt";

  disk.open(path, OpenMode::write)->write("hello world", 11);
  EXPECT_EQ(read_all(*disk.open(path, OpenMode::read)), "hello world");

  // read_write keeps what is there and writes over it from the start.
  {
    auto file = disk.open(path, OpenMode::read_write);
    EXPECT_EQ(file->write("HE", 2), 2u);
    EXPECT_EQ(file->length(), 11u);
    file->seek(6);
    EXPECT_EQ(read_all(*file), "world");
  }
  EXPECT_EQ(dir.read("a.txt"), "HEllo world");

  // write empties an existing file.
  disk.open(path, OpenMode::write);
  EXPECT_EQ(dir.read("a.txt"), "");

  // read_write makes a missing file.
  disk.open(dir / "new.txt", OpenMode::read_write)->write("x", 1);
  EXPECT_EQ(dir.read("new.txt"), "x");
}

// Descriptors the layer opens must not leak into the programs it starts, and
// a file is read and written as any other, waiting when it must.
// Whether the file is open only as asked: closed on exec, in the access mode
// of the open. A regular file reads and writes the same whether or not it
// was opened non-blocking.
bool closed_on_exec_with_access(const std::string& path, int access) {
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(link.path(), error) != fs::path(path)) continue;
    const int fd = std::stoi(link.path().filename().string());
    const int descriptor = ::fcntl(fd, F_GETFD);
    const int status = ::fcntl(fd, F_GETFL);
    return descriptor >= 0 && (descriptor & FD_CLOEXEC) != 0 && status >= 0 &&
           (status & O_ACCMODE) == access;
  }
  ADD_FAILURE() << "not open: " << path;
  return false;
}

TEST_P(PosixFsTest, NewFilesGetTheUsualModeAndAreClosedOnExec) {
  const TempFolder dir;
  const mode_t old_mask = ::umask(022);
  disk.open(dir / "a.txt", OpenMode::write);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "a.txt"), 0644);
  const std::pair<OpenMode, int> modes[] = {
      {OpenMode::write, O_WRONLY}, {OpenMode::read, O_RDONLY}, {OpenMode::read_write, O_RDWR}};
  for (const auto& [mode, access] : modes) {
    const auto file = disk.open(dir / "a.txt", mode);
    EXPECT_TRUE(closed_on_exec_with_access(dir / "a.txt", access));
  }
  const auto file = disk.open_existing(dir / "a.txt").file;
  EXPECT_TRUE(closed_on_exec_with_access(dir / "a.txt", O_RDONLY));
}

// A remove or rename right after a look at its name uses what the look
// found, and nothing it found outlives a change.
TEST_P(PosixFsTest, ARemoveOrRenameAfterALookAtItsNameSeesWhatIsThere) {
  const TempFolder dir;
  fs::create_directory(dir / "folder");
  dir.write("file", "x");
  ASSERT_TRUE(disk.stat(dir / "folder"));
  EXPECT_EQ(code_of([&] { disk.rename(dir / "folder", dir / "moved"); }), kAccessDenied);
  ASSERT_TRUE(disk.stat(dir / "file"));
  disk.remove(dir / "file");
  EXPECT_EQ(code_of([&] { disk.rename(dir / "file", dir / "moved"); }), kFileNotFound);
  dir.write("file", "y");
  ASSERT_TRUE(disk.stat(dir / "file"));
  disk.rename(dir / "file", dir / "moved");
  EXPECT_EQ(code_of([&] { disk.remove(dir / "file"); }), kFileNotFound);
  EXPECT_EQ(dir.read("moved"), "y");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_P(PosixFsTest, FailuresComeBackAsDosCodes) {
  const TempFolder dir;
  fs::create_directory(dir / "folder");
  dir.write("file", "x");
  struct Case {
    const char* what;
    std::function<void()> operation;
    int code;
  };
  const Case cases[] = {
      {"read a missing file", [&] { disk.open(dir / "none", OpenMode::read); }, kFileNotFound},
      {"read a folder", [&] { disk.open(dir / "folder", OpenMode::read); }, kAccessDenied},
      {"write a folder", [&] { disk.open(dir / "folder", OpenMode::write); }, kAccessDenied},
      {"update a folder", [&] { disk.open(dir / "folder", OpenMode::read_write); }, kAccessDenied},
      {"create in a missing folder", [&] { disk.open(dir / "none/a", OpenMode::write); },
       kPathNotFound},
      {"create below a file", [&] { disk.open(dir / "file/a", OpenMode::read_write); },
       kPathNotFound},
      {"read below a file", [&] { disk.open(dir / "file/a", OpenMode::read); }, kPathNotFound},
      {"remove a missing file", [&] { disk.remove(dir / "none"); }, kFileNotFound},
      {"remove a folder", [&] { disk.remove(dir / "folder"); }, kAccessDenied},
      {"list a missing folder", [&] { disk.list(dir / "none"); }, kPathNotFound},
      {"list a file", [&] { disk.names(dir / "file"); }, kPathNotFound},
      {"free space of a missing folder", [&] { disk.free_bytes(dir / "none"); }, kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.operation), c.code) << c.what;
  EXPECT_TRUE(fs::exists(dir / "folder"));
}

TEST_P(PosixFsTest, StatAndListFollowLinksAndSkipDeadOnes) {
  const TempFolder dir;
  fs::create_directory(dir / "Sub");
  dir.write("File.TXT", "12345");
  fs::create_symlink(dir / "File.TXT", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dead");

  const auto file = disk.stat(dir / "link");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "link");
  EXPECT_FALSE(file->directory);
  EXPECT_EQ(file->size, 5u);
  const auto folder = disk.stat(dir / "Sub");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  EXPECT_FALSE(disk.stat(dir / "none"));
  EXPECT_FALSE(disk.stat(dir / "File.TXT/below"));
  EXPECT_FALSE(disk.stat(dir / "dead"));

  std::vector<std::string> listed;
  for (const HostEntry& entry : disk.list(dir.path())) {
    listed.push_back(entry.name + (entry.directory ? "/" : "") + std::to_string(entry.size));
    EXPECT_GT(entry.mtime, 0) << entry.name;  // what the listing shows; a lookup needs none
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"File.TXT5", "Sub/0", "link5"}));

  std::vector<std::string> names = disk.names(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"File.TXT", "Sub", "dead", "link"}));
  EXPECT_GT(disk.free_bytes(dir.path()), 0u);
}

// Each entry has its own time in local time, with the zone's offset of that
// moment, whether other entries share its second or not (winter and summer
// in the zone of the test).
// The C library reads the zone once unless told again, both ways.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) : zone_(std::in_place, "TZ", zone) { ::tzset(); }
  ~ZoneForTest() {
    zone_.reset();
    ::tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<ScopedVariable> zone_;
};

TEST_P(PosixFsTest, EachEntryHasItsOwnLocalTime) {
  const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const TempFolder dir;
  const std::time_t winter = 1'700'000'000;  // 2023-11-14
  const std::time_t summer = 1'690'000'000;  // 2023-07-22
  const struct {
    const char* name;
    std::time_t utc;
    std::int64_t local;
  } files[] = {
      {"a", winter, winter + 3600},     {"b", winter, winter + 3600}, {"c", summer, summer + 7200},
      {"d", summer + 1, summer + 7201}, {"e", winter, winter + 3600},
  };
  for (const auto& file : files) {
    dir.write(file.name, "");
    const struct timespec times[2] = {{file.utc, 0}, {file.utc, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / file.name).c_str(), times, 0), 0);
  }
  for (const HostEntry& entry : disk.list(dir.path())) {
    const auto file = std::find_if(std::begin(files), std::end(files),
                                   [&](const auto& f) { return entry.name == f.name; });
    ASSERT_NE(file, std::end(files));
    EXPECT_EQ(entry.mtime, file->local) << entry.name;
  }
}

// A folder of more names than are looked at in one go, and enough for the
// looks to be shared out: each entry the filter keeps comes once, in the
// host's order, as a listing of its own would give it, links among them.
TEST_P(PosixFsTest, ScanOfABigFolderKeepsTheHostsOrder) {
  const TempFolder dir;
  fs::create_directory(dir / "sub");
  dir.write("sub/target", "target");
  for (int i = 0; i < 10'000; ++i) {
    const std::string name = std::to_string(i);
    if (i % 3000 == 1) {
      fs::create_symlink(dir / "sub/target", dir / name);
    } else if (i % 3000 == 2) {
      fs::create_symlink(dir / "gone", dir / name);
    } else if (i % 3000 == 3) {
      fs::create_directory(dir / name);
    } else {
      dir.write(name, std::string(static_cast<std::size_t>(i % 7), 'x'));
    }
  }
  const auto expected_entry = [](const std::string& name) -> std::optional<std::string> {
    const int i = std::stoi(name);
    if (i % 3000 == 1) return name + " 6";
    if (i % 3000 == 2) return std::nullopt;
    if (i % 3000 == 3) return name + "/";
    return name + " " + std::to_string(i % 7);
  };
  const auto kept = [](std::string_view name) { return name != "sub" && name.back() != '9'; };
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (!kept(name)) continue;
    if (const auto text = expected_entry(name)) expected.push_back(*text);
  }
  ASSERT_GT(expected.size(), 8'192u);

  std::vector<std::string> scanned;
  disk.scan(dir.path(), kept, [&](HostEntry&& entry) {
    scanned.push_back(entry.name + (entry.directory ? "/" : " " + std::to_string(entry.size)));
  });
  EXPECT_EQ(scanned, expected);
}

TEST_P(PosixFsTest, RenameNeverReplaces) {
  const TempFolder dir;
  fs::create_directory(dir / "sub");
  dir.write("a", "abc");
  dir.write("b", "b");
  fs::create_symlink(dir / "gone", dir / "dead");
  struct Case {
    const char* from;
    const char* to;
    int code;
  } const cases[] = {
      {"none", "x", kFileNotFound}, {"none/a", "x", kPathNotFound}, {"a", "none/x", kPathNotFound},
      {"a", "b", kAccessDenied},    {"a", "sub", kAccessDenied},    {"a", "dead", kAccessDenied},
      {"sub", "x", kAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of([&] { disk.rename(dir / c.from, dir / c.to); }), c.code)
        << c.from << " " << c.to;
  }
  EXPECT_EQ(dir.read("a"), "abc");
  EXPECT_EQ(dir.read("b"), "b");
  EXPECT_TRUE(fs::is_directory(dir / "sub"));

  disk.rename(dir / "a", dir / "sub/A");
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(dir.read("sub/A"), "abc");
}

// A drive with links of every kind in its folder BOX, beside a folder the
// drive must never reach.
class Drive {
 public:
  Drive() {
    fs::create_directories(top_ / "outside/folder");
    top_.write("outside/secret.txt", "secret");
    top_.write("outside/folder/inner.txt", "inner");
    fs::create_directories(top_ / "drive/box/sub");
    top_.write("drive/box/mail.txt", "mail");
    top_.write("drive/box/sub/deep.txt", "deep");
    link(top_ / "outside/secret.txt", "to_secret");
    link("../../outside/secret.txt", "rel_secret");
    link(top_ / "outside/new.txt", "dangling_out");
    link("../../outside/new2.txt", "rel_dangling_out");
    link(top_ / "outside/folder", "out_folder");
    link("/dev/zero", "zero");
    link("loop", "loop");
    link("mail.txt", "in_file");
    link(top_ / "drive/box/mail.txt", "in_abs");
    link("sub", "in_folder");
    link(top_ / "drive/box/sub", "abs_folder");
    link("../box/sub/../made.txt", "dangling_in");
    ::mkfifo((top_ / "drive/box/fifo").c_str(), 0644);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = top_ / "drive/box/socket";
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(sock);
  }

  HostPath at(const std::string& below) const { return HostPath(top_ / "drive", below); }
  const TempFolder& top() const { return top_; }

 private:
  void link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, top_ / ("drive/box/" + name));
  }
  TempFolder top_;
};

TEST_P(PosixFsTest, NothingOutsideTheDriveIsReached) {
  const Drive d;
  struct Case {
    const char* what;
    std::function<void()> operation;
    int code;
  };
  const Case cases[] = {
      {"read a file outside", [&] { disk.open(d.at("box/to_secret"), OpenMode::read); },
       kAccessDenied},
      {"read it by a relative link", [&] { disk.open(d.at("box/rel_secret"), OpenMode::read); },
       kAccessDenied},
      {"write over it", [&] { disk.open(d.at("box/to_secret"), OpenMode::write); }, kAccessDenied},
      {"update it", [&] { disk.open(d.at("box/rel_secret"), OpenMode::read_write); },
       kAccessDenied},
      {"make a file outside", [&] { disk.open(d.at("box/dangling_out"), OpenMode::write); },
       kAccessDenied},
      {"make one by a relative link",
       [&] { disk.open(d.at("box/rel_dangling_out"), OpenMode::read_write); }, kAccessDenied},
      {"read a device outside", [&] { disk.open(d.at("box/zero"), OpenMode::read); },
       kAccessDenied},
      {"read below a folder outside",
       [&] { disk.open(d.at("box/out_folder/inner.txt"), OpenMode::read); }, kPathNotFound},
      {"make a file there", [&] { disk.open(d.at("box/out_folder/new.txt"), OpenMode::write); },
       kPathNotFound},
      {"climb above the root",
       [&] { disk.open(d.at("box/../../outside/secret.txt"), OpenMode::read); }, kPathNotFound},
      {"list a folder outside", [&] { disk.list(d.at("box/out_folder")); }, kPathNotFound},
      {"name its entries", [&] { disk.names(d.at("box/out_folder")); }, kPathNotFound},
      {"its free space", [&] { disk.free_bytes(d.at("box/out_folder")); }, kPathNotFound},
      {"remove a file there", [&] { disk.remove(d.at("box/out_folder/inner.txt")); },
       kPathNotFound},
      {"move a file there",
       [&] { disk.rename(d.at("box/mail.txt"), d.at("box/out_folder/mail.txt")); }, kPathNotFound},
      {"move a file from there",
       [&] { disk.rename(d.at("box/out_folder/inner.txt"), d.at("box/inner.txt")); },
       kPathNotFound},
      {"a link to itself", [&] { disk.open(d.at("box/loop"), OpenMode::read); }, kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.operation), c.code) << c.what;
  for (const char* name : {"to_secret", "dangling_out", "out_folder", "out_folder/inner.txt"}) {
    EXPECT_FALSE(disk.stat(d.at(std::string("box/") + name))) << name;
  }
  EXPECT_EQ(d.top().read("outside/secret.txt"), "secret");
  EXPECT_EQ(d.top().read("outside/folder/inner.txt"), "inner");
  EXPECT_EQ(d.top().read("drive/box/mail.txt"), "mail");
  for (const char* made : {"outside/new.txt", "outside/new2.txt", "outside/folder/new.txt",
                           "outside/folder/mail.txt", "drive/box/inner.txt"}) {
    EXPECT_FALSE(fs::exists(d.top() / made)) << made;
  }

  // Links that lead out of the drive, or nowhere, are left out of a listing;
  // pipes and sockets are listed as files, as they always were.
  std::vector<std::string> listed;
  for (const HostEntry& entry : disk.list(d.at("box"))) {
    listed.push_back(entry.name + (entry.directory ? "/" : " " + std::to_string(entry.size)));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"abs_folder/", "fifo 0", "in_abs 4", "in_file 4",
                                              "in_folder/", "mail.txt 4", "socket 0", "sub/"}));
  EXPECT_EQ(disk.names(d.at("box")).size(), listed.size() + 8);

  // Removing a link removes the link, which is inside, and nothing outside.
  disk.remove(d.at("box/to_secret"));
  disk.rename(d.at("box/rel_secret"), d.at("box/sub/moved"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.top() / "drive/box/to_secret")));
  EXPECT_TRUE(fs::is_symlink(d.top() / "drive/box/sub/moved"));
  EXPECT_EQ(d.top().read("outside/secret.txt"), "secret");
}

// A read of a name that may not be there: no file, and no failure, for a
// name that is missing or a link that leads nowhere, the link out of the
// drive told apart; everything else opens or fails as open() does.
TEST_P(PosixFsTest, AnOpenOfWhatMayNotBeThereSaysWhatItFound) {
  const Drive d;
  struct Case {
    const char* name;  // below box/
    std::optional<std::string> content;
    bool leads_out;
    int code;  // 0: no failure
  };
  const Case cases[] = {
      {"mail.txt", "mail", false, 0},
      {"in_file", "mail", false, 0},
      {"none", std::nullopt, false, 0},
      {"dangling_in", std::nullopt, false, 0},
      {"to_secret", std::nullopt, true, 0},
      {"dangling_out", std::nullopt, true, 0},
      {"zero", std::nullopt, true, 0},
      {"sub", std::nullopt, false, kAccessDenied},
      {"fifo", std::nullopt, false, kAccessDenied},
      {"socket", std::nullopt, false, kAccessDenied},
      {"loop", std::nullopt, false, kPathNotFound},
      {"out_folder/inner.txt", std::nullopt, false, kPathNotFound},
  };
  for (const Case& c : cases) {
    HostFs::Existing found;
    EXPECT_EQ(code_of([&] { found = disk.open_existing(d.at(std::string("box/") + c.name)); }),
              c.code)
        << c.name;
    EXPECT_EQ(found.file ? std::optional<std::string>(read_all(*found.file)) : std::nullopt,
              c.content)
        << c.name;
    EXPECT_EQ(found.leads_out, c.leads_out) << c.name;
  }
  EXPECT_FALSE(fs::exists(d.top() / "drive/box/none"));
  EXPECT_FALSE(fs::exists(d.top() / "drive/box/made.txt"));
}

TEST_P(PosixFsTest, LinksThatStayInsideWorkAsBefore) {
  const Drive d;
  EXPECT_EQ(read_all(*disk.open(d.at("box/in_file"), OpenMode::read)), "mail");
  EXPECT_EQ(read_all(*disk.open(d.at("box/in_folder/deep.txt"), OpenMode::read)), "deep");
  EXPECT_EQ(read_all(*disk.open(d.at("box/abs_folder/deep.txt"), OpenMode::read)), "deep");
  disk.open(d.at("box/in_abs"), OpenMode::read_write)->write("M", 1);
  EXPECT_EQ(d.top().read("drive/box/mail.txt"), "Mail");
  disk.open(d.at("box/dangling_in"), OpenMode::write)->write("made", 4);
  EXPECT_EQ(d.top().read("drive/box/made.txt"), "made");
  const auto folder = disk.stat(d.at("box/abs_folder"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  EXPECT_EQ(disk.names(d.at("box/in_folder")), std::vector<std::string>{"deep.txt"});
  EXPECT_GT(disk.free_bytes(d.at("box/in_folder")), 0u);
  disk.remove(d.at("box/abs_folder/deep.txt"));
  EXPECT_FALSE(fs::exists(d.top() / "drive/box/sub/deep.txt"));
  // The drive's own folder may be a link: its real place is the root.
  fs::create_symlink(d.top() / "drive", d.top() / "alias");
  EXPECT_EQ(read_all(*disk.open(HostPath(d.top() / "alias", "box/in_abs"), OpenMode::read)),
            "Mail");
}

// A name is looked at from its folder, held open since a lookup went
// through it: what it holds is seen as it changes, a link in it is followed
// as anywhere else, and a folder put in its place is seen once the disk is
// told to forget what it holds.
TEST_P(PosixFsTest, NamesAreLookedAtFromTheFolderTheyAreIn) {
  const Drive d;
  const auto file = disk.stat(d.at("box/in_folder/deep.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "deep.txt");
  EXPECT_EQ(file->size, 4u);
  EXPECT_FALSE(disk.stat(d.at("box/sub/new.txt")));
  d.top().write("drive/box/sub/new.txt", "new");
  ASSERT_TRUE(disk.stat(d.at("box/sub/new.txt")));
  const auto linked = disk.stat(d.at("box/in_file"));
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->directory);
  EXPECT_EQ(linked->size, 4u);
  EXPECT_FALSE(disk.stat(d.at("box/out_folder/inner.txt")));
  EXPECT_FALSE(disk.stat(d.at("box/mail.txt/x")));

  fs::rename(d.top() / "drive/box/sub", d.top() / "drive/box/old_sub");
  fs::create_directory(d.top() / "drive/box/sub");
  d.top().write("drive/box/sub/other.txt", "other");
  disk.forget_folders();
  EXPECT_FALSE(disk.stat(d.at("box/sub/new.txt")));
  EXPECT_TRUE(disk.stat(d.at("box/sub/other.txt")));
}

// A pipe would wait for a writer, a device never ends: neither opens, and
// finding that out takes no time. A wait ends the child, not the test run.
TEST_P(PosixFsTest, OnlyRegularFilesOpenAndNothingWaits) {
  const Drive d;
  struct Case {
    HostPath path;
    OpenMode mode;
  };
  const Case cases[] = {
      {d.at("box/fifo"), OpenMode::read},           {d.at("box/fifo"), OpenMode::write},
      {d.at("box/fifo"), OpenMode::read_write},     {d.at("box/socket"), OpenMode::read},
      {d.at("box/socket"), OpenMode::write},        {HostPath("/", "dev/zero"), OpenMode::read},
      {HostPath("/", "dev/null"), OpenMode::write},
  };
  for (const Case& c : cases) {
    const int code = in_child([&] {
      ::alarm(5);
      return code_of([&] { disk.open(c.path, c.mode); });
    });
    EXPECT_EQ(code, kAccessDenied) << c.path.full() << " " << static_cast<int>(c.mode);
  }
}

TEST(PosixFs, AFullDiskIsAShortWrite) {
  PosixFs disk;
  // Only files open, so the full device is taken as a file by hand.
  if (const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC); full >= 0) {
    EXPECT_EQ(PosixFile(full).write("abc", 3), 0u);
  }
  // A file size limit lets part of a write through, as a disk that fills up does.
  const TempFolder dir;
  const int taken = in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
    return static_cast<int>(disk.open(dir / "big", OpenMode::write)->write("0123456789abcdef", 16));
  });
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(dir.read("big"), "0123456789");
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A write started goes on beside the program and tells at its end what a
// write would have: the bytes, in their place among the others, or a short
// count at a full disk, or the failure as its code.
TEST(PosixFs, AWriteStartedEndsAsAWriteWould) {
  PosixFs disk;
  const TempFolder dir;
  {
    const std::unique_ptr<HostFile> file = disk.open(dir / "out", OpenMode::write);
    const std::string first(300'000, 'a');
    const std::string second(300'000, 'b');
    file->start_write(first.data(), first.size());
    EXPECT_EQ(file->finish_write(), first.size());
    file->start_write(second.data(), second.size());
    EXPECT_EQ(file->finish_write(), second.size());
    EXPECT_EQ(file->finish_write(), 0u) << "none started";
    EXPECT_EQ(file->write("c", 1), 1u);
    file->start_write("d", 1);
    // Closing waits for the write at hand.
  }
  EXPECT_TRUE(dir.read("out") == std::string(300'000, 'a') + std::string(300'000, 'b') + "cd");

  // In a forked child, which has none of its parent's threads: the disk's
  // helper was started above.
  const int taken = in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
    const std::unique_ptr<HostFile> file = disk.open(dir / "big", OpenMode::write);
    file->start_write("0123456789abcdef", 16);
    return static_cast<int>(file->finish_write());
  });
  EXPECT_EQ(taken, 10);

  const std::unique_ptr<HostFile> read_only = disk.open(dir / "out", OpenMode::read);
  read_only->start_write("x", 1);
  EXPECT_EQ(code_of([&] { read_only->finish_write(); }), code_from_errno(EBADF));
}

// Removing a large file takes its name at once; its room comes back on the
// helper, and is back by the time the free room is asked for.
TEST(PosixFs, ALargeFileRemovedIsLetGoOfBeforeTheRoomIsTold) {
  const auto deleted_open = [] {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ignored;
      if (fs::read_symlink(entry.path(), ignored).string().ends_with(" (deleted)")) ++count;
    }
    return count;
  };
  const TempFolder dir;
  const int before = deleted_open();
  PosixFs disk;
  for (const std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
    dir.write("big", std::string(size, 'x'));
    disk.remove(dir / "big");
    EXPECT_FALSE(fs::exists(dir / "big")) << size;
    dir.write("big", "new");
    EXPECT_EQ(dir.read("big"), "new") << size;
    disk.free_bytes(dir.path());
    EXPECT_EQ(deleted_open(), before) << size;
    fs::remove(dir / "big");
  }
}

}  // namespace
}  // namespace dos

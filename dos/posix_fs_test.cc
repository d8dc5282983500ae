/*
 * Runs the POSIX disk layer against real files in temporary folders and checks the outcome by
 * another route: reading the file back directly, std::filesystem or /proc. Refused operations are
 * compared by the DOS code they throw, in tables whose cases share one folder, so a case must
 * leave the folder as the next one expects it. The write limit is tried in a child process, which
 * keeps it away from the other tests.
 */
#include "dos/posix_fs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/error_testing.h"
#include "dos/posix_testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// Makes a single read of at most 64 bytes and cuts the buffer to the count returned, so it suits
// only the short texts used here. It starts at the file's current position.
std::string read_all(HostFile& file) {
  std::string text(64, '\0');
  text.resize(file.read(text.data(), text.size()));
  return text;
}

TEST(PosixFs, OpenModesCreateTruncateAndKeep) {
  const TempFolder dir;
  PosixFs disk;
  const std::string path = dir / "a.txt";

  // The file object is a temporary that goes at the end of the statement, so its descriptor is
  // closed before the next open.
  disk.open(path, OpenMode::write)->write("hello world", 11);
  EXPECT_EQ(read_all(*disk.open(path, OpenMode::read)), "hello world");

  // read_write keeps what is there and writes over it from the start.
  {
    auto file = disk.open(path, OpenMode::read_write);
    EXPECT_EQ(file->write("HE", 2), 2u);
    EXPECT_EQ(file->length(), 11u);
    // The write left the position at 2; seeking to 6 skips "HEllo " and leaves the five bytes of
    // "world".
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

// Descriptors the layer opens must not leak into the programs it starts.
bool closed_on_exec(const std::string& path) {
  // Each entry here is a link named after a descriptor number and pointing to the open file. The
  // target is the resolved path, so a path that itself runs through a symbolic link would not be
  // found.
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A link that cannot be read gives an empty path, which does not match and is passed over.
    if (fs::read_symlink(link.path(), error) != fs::path(path)) continue;
    const int flags = ::fcntl(std::stoi(link.path().filename().string()), F_GETFD);
    // A failed fcntl returns -1, which has every bit set and would pass the mask test alone.
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
  }
  ADD_FAILURE() << "not open: " << path;
  return false;
}

TEST(PosixFs, NewFilesGetTheUsualModeAndAreClosedOnExec) {
  const TempFolder dir;
  PosixFs disk;
  // The mask is fixed for the one creation, so the expected 0644 does not depend on the
  // environment the test runs in.
  const mode_t old_mask = ::umask(022);
  disk.open(dir / "a.txt", OpenMode::write);
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "a.txt"), 0644);
  for (const OpenMode mode : {OpenMode::write, OpenMode::read, OpenMode::read_write}) {
    // The file is held in a variable because its descriptor must still be open while it is looked
    // up.
    const auto file = disk.open(dir / "a.txt", mode);
    EXPECT_TRUE(closed_on_exec(dir / "a.txt"));
  }
}

TEST(PosixFs, FailuresComeBackAsDosCodes) {
  const TempFolder dir;
  fs::create_directory(dir / "folder");
  dir.write("file", "x");
  PosixFs disk;
  struct Case {
    const char* what;
    std::function<void()> operation;
    int code;
  };
  // A missing last part of a path gives kFileNotFound; a missing folder before it, or a file
  // standing in a folder's place, gives kPathNotFound.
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

TEST(PosixFs, StatAndListFollowLinksAndSkipDeadOnes) {
  const TempFolder dir;
  fs::create_directory(dir / "Sub");
  dir.write("File.TXT", "12345");
  fs::create_symlink(dir / "File.TXT", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dead");
  PosixFs disk;

  const auto file = disk.stat(dir / "link");
  ASSERT_TRUE(file);
  // The name is the link's own, while the size is that of the file it points to.
  EXPECT_EQ(file->name, "link");
  EXPECT_FALSE(file->directory);
  EXPECT_EQ(file->size, 5u);
  EXPECT_GT(file->mtime, 0);
  const auto folder = disk.stat(dir / "Sub");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  EXPECT_FALSE(disk.stat(dir / "none"));
  EXPECT_FALSE(disk.stat(dir / "File.TXT/below"));
  EXPECT_FALSE(disk.stat(dir / "dead"));

  std::vector<std::string> listed;
  for (const HostEntry& entry : disk.list(dir.path())) {
    // One string carries name, kind and size: a folder shows a slash and size 0, as in "Sub/0".
    // The result is sorted because a directory has no fixed order.
    listed.push_back(entry.name + (entry.directory ? "/" : "") + std::to_string(entry.size));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"File.TXT5", "Sub/0", "link5"}));

  std::vector<std::string> names = disk.names(dir.path());
  std::sort(names.begin(), names.end());
  // Unlike list, names keeps the dead link: the name is taken even though nothing stands behind
  // it.
  EXPECT_EQ(names, (std::vector<std::string>{"File.TXT", "Sub", "dead", "link"}));
  EXPECT_GT(disk.free_bytes(dir.path()), 0u);
}

TEST(PosixFs, RenameNeverReplaces) {
  const TempFolder dir;
  fs::create_directory(dir / "sub");
  dir.write("a", "abc");
  dir.write("b", "b");
  fs::create_symlink(dir / "gone", dir / "dead");
  PosixFs disk;
  // The dead link as a target matters: a check that follows links would find nothing there and let
  // the rename replace it.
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

TEST(PosixFs, AFullDiskIsAShortWrite) {
  PosixFs disk;
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(disk.open("/dev/full", OpenMode::write)->write("abc", 3), 0u);
  }
  // A file size limit lets part of a write through, as a disk that fills up does.
  const TempFolder dir;
  const int taken = in_child([&] {
    // By default SIGXFSZ ends the process when a write starts at the limit; ignored, it lets the
    // write fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    // 98 tells a failed setup apart from the expected 10 and from the 99 that in_child gives for
    // an exception.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
    // The count travels back as the exit status, which holds only eight bits; 10 of the 16 bytes
    // fit below the limit.
    return static_cast<int>(disk.open(dir / "big", OpenMode::write)->write("0123456789abcdef", 16));
  });
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(dir.read("big"), "0123456789");
}

}  // namespace
}  // namespace dos

#include "dos/posix/root.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "dos/posix/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// What a path below a root opens: the file's text, or the errno.
std::string outcome(const std::string& root_folder, const std::string& below, bool with_openat2) {
  PosixRoot root(root_folder);
  if (!root.is_open()) return "no root";
  const util::Descriptor fd(root.open(below, O_RDONLY | O_CLOEXEC, 0, with_openat2));
  if (fd.get() < 0) {
    switch (errno) {
      case EXDEV:
        return "EXDEV";
      case ELOOP:
        return "ELOOP";
      case ENOENT:
        return "ENOENT";
      case ENOTDIR:
        return "ENOTDIR";
      default:
        return "errno " + std::to_string(errno);
    }
  }
  char text[16];
  const ssize_t n = ::read(fd.get(), text, sizeof text);
  return n < 0 ? "unreadable" : std::string(text, static_cast<std::size_t>(n));
}

// The kernel's answer and the walk's are the same, for every path.
TEST(PosixRoot, KernelAndWalkAgreeOnWhatStaysInside) {
  const TempFolder top;
  fs::create_directories(top / "drive/sub");
  top.write("drive/file.txt", "file");
  top.write("outside.txt", "outside");
  fs::create_symlink(top / "drive", top / "alias");
  fs::create_symlink("sub/../file.txt", top / "drive/dotdot");
  fs::create_symlink("../file.txt", top / "drive/sub/up");
  fs::create_symlink(top / "drive/file.txt", top / "drive/sub/absolute");
  fs::create_symlink(top / "alias/file.txt", top / "drive/sub/by_alias");
  fs::create_symlink("../outside.txt", top / "drive/escape");
  fs::create_symlink(top / "outside.txt", top / "drive/absolute_escape");
  fs::create_symlink(top / "drive", top / "drive/sub/root");
  // chain0 -> chain1 -> ... -> chain40 -> file.txt: chain1 goes through the
  // 40 links the kernel allows, chain0 through one more.
  for (int i = 0; i <= 40; ++i) {
    const std::string next = i == 40 ? "file.txt" : "chain" + std::to_string(i + 1);
    fs::create_symlink(next, top / ("drive/chain" + std::to_string(i)));
  }
  struct Case {
    std::string root;
    std::string below;
    std::string expected;
  } const cases[] = {
      {top / "drive", "file.txt", "file"},      {top / "drive", "sub/../file.txt", "file"},
      {top / "drive", "dotdot", "file"},        {top / "drive", "sub/up", "file"},
      {top / "drive", "sub/absolute", "file"},  {top / "drive", "sub/root/sub/up", "file"},
      {top / "alias", "sub/absolute", "file"},   // the root's real path counts
      {top / "drive", "sub/by_alias", "EXDEV"},  // not a path to the root's real place
      {top / "drive", "..", "EXDEV"},           {top / "drive", "sub/../../outside.txt", "EXDEV"},
      {top / "drive", "escape", "EXDEV"},       {top / "drive", "absolute_escape", "EXDEV"},
      {top / "drive", "chain1", "file"},        {top / "drive", "chain0", "ELOOP"},
      {top / "drive", "none", "ENOENT"},        {top / "drive", "none/file.txt", "ENOENT"},
      {top / "drive", "file.txt/x", "ENOTDIR"}, {top / "none", "file.txt", "no root"},
  };
  for (const bool with_openat2 : {true, false}) {
    for (const Case& c : cases) {
      EXPECT_EQ(outcome(c.root, c.below, with_openat2), c.expected)
          << c.root << " " << c.below << (with_openat2 ? " (openat2)" : " (walk)");
    }
  }
}

// A root that has moved since it was opened has no path that surely names it:
// an absolute link then leads nowhere.
TEST(PosixRoot, AMovedRootRefusesAbsoluteLinks) {
  const TempFolder top;
  fs::create_directory(top / "drive");
  top.write("drive/file.txt", "file");
  fs::create_symlink(top / "drive/file.txt", top / "drive/absolute");
  for (const bool with_openat2 : {true, false}) {
    PosixRoot root(top / "drive");
    fs::rename(top / "drive", top / "moved");
    bool ask_kernel = with_openat2;
    const util::Descriptor relative(root.open("file.txt", O_RDONLY | O_CLOEXEC, 0, ask_kernel));
    EXPECT_GE(relative.get(), 0);
    const util::Descriptor absolute(root.open("absolute", O_RDONLY | O_CLOEXEC, 0, ask_kernel));
    EXPECT_LT(absolute.get(), 0);
    fs::rename(top / "moved", top / "drive");
  }
}

}  // namespace
}  // namespace dos

/*
 * Holds the path functions against std::filesystem: the normal form over a list of edge cases, the
 * absolute form from the working directory the test runs in.
 */
#include "util/host_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace util {
namespace {

// The same as the standard library's, which the tools used before.
TEST(HostPath, LexicallyNormalAsTheStandardLibrary) {
  // Mostly short paths where the rules meet: empty, slashes alone, "..", above the root, a
  // trailing slash after a dropped name, and "...", which is an ordinary name.
  const char* const paths[] = {
      "",
      ".",
      "./",
      "..",
      "../",
      "/",
      "//",
      "///",
      "//a/..",
      "/.",
      "/..",
      "/../a",
      "a",
      "a/",
      "a//",
      "a/.",
      "a/./",
      "a/..",
      "a/../",
      "a/../..",
      "../a/..",
      "../../a",
      "a/b/../c",
      "a/b/../../..",
      "/a/b/../..",
      "/a//b///c/",
      "/tmp/x/.",
      "/tmp/./x/..",
      "./a/./b/.",
      "a/.../b",
      "/a/b/c/../../libexec/pktbx/command",
  };
  for (const char* path : paths) {
    EXPECT_EQ(lexically_normal(path), std::filesystem::path(path).lexically_normal().string())
        << path;
  }
}

TEST(HostPath, AbsoluteFromTheWorkingDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  // An empty optional equals no string, so a working directory that is not found fails here too.
  EXPECT_EQ(working_directory(), cwd);
  EXPECT_EQ(absolute_path("/a/b"), "/a/b");
  EXPECT_EQ(absolute_path("a/b"), cwd + "/a/b");
  EXPECT_EQ(absolute_path("a/b").value(), std::filesystem::absolute("a/b").string());
}

}  // namespace
}  // namespace util

/*
 * Checks which spelling paths_as_found picks, making a real temporary folder for each case and
 * comparing the full paths. The case without entries expects the default names.
 */
#include "store/box.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace store {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::vector<std::string> names;
  std::string mail;
  std::string directory;
};

TEST(BoxPaths, FindTheMailStoreAndTheDirectoryInAnyCase) {
  const Case cases[] = {
      {{"mail", "pkthost.dms"}, "mail", "pkthost.dms"},
      {{"MAIL", "PKTHOST.DMS"}, "MAIL", "PKTHOST.DMS"},
      {{"Mail", "PktHost.Dms", "pkt_bx.cfg"}, "Mail", "PktHost.Dms"},
      {{"MAIL", "mail", "PKTHOST.DMS", "pkthost.dms"}, "mail", "pkthost.dms"},
      {{}, "mail", "pkthost.dms"},
  };
  for (const Case& c : cases) {
    // mkdtemp writes the name it chose over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "box-paths-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    // A folder will do even for pkthost.dms, as paths_as_found compares names and ignores kinds.
    for (const std::string& name : c.names) fs::create_directory(root / name);
    const BoxPaths paths = paths_as_found(root.string());
    EXPECT_EQ(paths.mail(), (root / c.mail).string());
    EXPECT_EQ(paths.directory(), (root / c.directory).string());
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace store

/*
 * Runs the store's file operations on real files in a temporary folder and checks both what they
 * leave behind and the exact Failure text. Each test builds its own Folders, puts files, links or
 * FIFOs in the box, and calls the operations by path. Two tests then compare a snapshot of the
 * outside folder, since a followed link would show up there and not in the box. The last test goes
 * through the ordinary life of a plain file, where each step needs what the step before it left.
 */
#include "store/files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "dos/posix/testing.h"
#include "store/failure.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// A folder of its own, gone with the test: "box" with the names the
// operations work on, "outside" with what a planted link leads to.
class Folders {
 public:
  // The two folders come first, since write_file needs the folder of its file to be there. No sync
  // is asked for, as nothing here depends on a power cut.
  Folders() {
    fs::create_directory(box());
    fs::create_directory(outside());
    write_file(outside() + "/victim", "not mbxstore's", false);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  std::string box() const { return root_ + "/box"; }
  std::string outside() const { return root_ + "/outside"; }
  std::string in_box(const std::string& name) const { return box() + "/" + name; }

  // What the outside folder holds.
  std::map<std::string, std::string> outside_files() const {
    // Maps each name to its content, so that one comparison finds a file that was added, removed
    // or changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(outside())) {
      files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return files;
  }

 private:
  const dos::TempFolder folder_;
  // Must stay below folder_: members are initialized in the order they are declared, and this one
  // asks folder_ for its path.
  const std::string root_ = folder_.path();
};

// The dangling link leads to "made", which does not exist outside. An operation that creates a
// file through the link would make it there, and outside_files would show it.
enum class Planted { link, dangling_link, fifo };

void plant(const Folders& folders, Planted planted, const std::string& name) {
  const std::string path = folders.in_box(name);
  switch (planted) {
    case Planted::link:
      fs::create_symlink(folders.outside() + "/victim", path);
      break;
    case Planted::dangling_link:
      fs::create_symlink(folders.outside() + "/made", path);
      break;
    case Planted::fifo:
      // ASSERT_EQ needs a function returning void and leaves only plant, not the test that called
      // it.
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
  }
}

// Both links get the same text, because the refusal depends on the name itself and not on whether
// its target exists.
std::string refusal_of(Planted planted) {
  return planted == Planted::fifo ? ": is a FIFO, not a plain file"
                                  : ": is a symbolic link, which mbxstore does not follow";
}

struct Operation {
  const char* what;
  std::function<void(const Folders&)> run;  // on the name "it"
};

// Every operation meets the planted name as its own file ("it"): none
// follows it, none waits on it, each refuses it with the one line.
TEST(BoxFiles, NoOperationGoesThroughALinkOrWaitsOnAFifoAtItsName) {
  // Both renames aim at the free name "to", so that the check after each run can tell whether the
  // planted thing was moved there.
  const std::vector<Operation> operations = {
      {"read", [](const Folders& f) { read_plain_file_if_any(f.in_box("it")); }},
      {"write", [](const Folders& f) { write_file(f.in_box("it"), "records", true); }},
      {"append", [](const Folders& f) { append_synced(f.in_box("it"), "commit\n"); }},
      {"rename over", [](const Folders& f) { rename_over(f.in_box("it"), f.in_box("to")); }},
      {"rename", [](const Folders& f) { rename_no_replace(f.in_box("it"), f.in_box("to")); }},
      {"remove", [](const Folders& f) { remove_file(f.in_box("it")); }},
  };
  // Three planted things times six operations give 18 runs. Each has fresh Folders, so nothing
  // left by one run can decide the next.
  for (const Planted planted : {Planted::link, Planted::dangling_link, Planted::fifo}) {
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(operation.what) + ", planted " +
                   std::to_string(static_cast<int>(planted)));
      const Folders folders;
      plant(folders, planted, "it");
      const auto before = folders.outside_files();
      try {
        operation.run(folders);
        // Records the failure without leaving the test, so the checks below still tell what the
        // operation did to the outside folder.
        ADD_FAILURE() << "not refused";
      } catch (const Failure& e) {
        EXPECT_EQ(e.message, folders.in_box("it") + refusal_of(planted));
      }
      EXPECT_EQ(folders.outside_files(), before);
      EXPECT_EQ(kind_of(folders.in_box("to")), FileKind::none);
    }
  }
}

TEST(BoxFiles, AWriteMakesTheFileNewSoThatAHardLinkKeepsWhatItHeld) {
  const Folders folders;
  // The name in the box and "victim" are now one file with two names. It counts as a plain file,
  // so its kind gives no reason to refuse it; writing into it as it stands would change the victim
  // too.
  fs::create_hard_link(folders.outside() + "/victim", folders.in_box("pkthost.dms.mbxstore"));
  write_file(folders.in_box("pkthost.dms.mbxstore"), "records", true);
  EXPECT_EQ(read_file(folders.in_box("pkthost.dms.mbxstore")), "records");
  EXPECT_EQ(read_file(folders.outside() + "/victim"), "not mbxstore's");
}

TEST(BoxFiles, NothingIsAddedToAFileThatHasAnotherName) {
  const Folders folders;
  fs::create_hard_link(folders.outside() + "/victim", folders.in_box("mbxstore.journal"));
  // Unlike write_file, an append keeps the file that is there, so its text would also appear under
  // the other name. That is why a second hard link is refused here and accepted in the test above.
  try {
    append_synced(folders.in_box("mbxstore.journal"), "commit\n");
    ADD_FAILURE() << "not refused";
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, folders.in_box("mbxstore.journal") +
                             ": has another name too, so mbxstore does not write it");
  }
  EXPECT_EQ(read_file(folders.outside() + "/victim"), "not mbxstore's");
}

TEST(BoxFiles, AFolderThatIsALinkIsRefusedForEveryFileInIt) {
  const Folders folders;
  // Here the link stands in the place of the folder, and the files named below it are ordinary.
  // The refusal therefore names "mail" and not the file asked for.
  fs::create_directory_symlink(folders.outside(), folders.in_box("mail"));
  const std::string refusal =
      folders.in_box("mail") + ": is a symbolic link, which mbxstore does not follow";
  // Turns a run into its message, so that each operation takes one line below. The return type is
  // deduced and must be the same on both paths, hence the std::string around the literal.
  const auto refused = [&](const std::function<void()>& run) {
    try {
      run();
      return std::string("not refused");
    } catch (const Failure& e) {
      return e.message;
    }
  };
  // This file does not exist behind the link, while "victim" does. A write that followed the link
  // would add a name to the final comparison, and a removal would take one away.
  EXPECT_EQ(refused([&] { write_file(folders.in_box("mail/00000001.MES"), "x", false); }), refusal);
  EXPECT_EQ(refused([&] { read_plain_file_if_any(folders.in_box("mail/victim")); }), refusal);
  EXPECT_EQ(refused([&] { remove_file(folders.in_box("mail/victim")); }), refusal);
  EXPECT_EQ(refused([&] { folder_entries(folders.in_box("mail")); }), refusal);
  EXPECT_EQ(refused([&] { sync_folder(folders.in_box("mail")); }), refusal);
  EXPECT_EQ(folders.outside_files(),
            (std::map<std::string, std::string>{{"victim", "not mbxstore's"}}));
}

TEST(BoxFiles, FolderEntriesTellWhatEachNameIsWithoutFollowingIt) {
  const Folders folders;
  write_file(folders.in_box("plain"), "", false);
  fs::create_directory(folders.in_box("folder"));
  // The link leads to a folder, so an entry looked at through it would come out as folder instead
  // of link.
  fs::create_symlink(folders.outside(), folders.in_box("link"));
  ASSERT_EQ(::mkfifo(folders.in_box("fifo").c_str(), 0644), 0);
  // The entries come in the host's order, so they are put in a map before comparing. The
  // comparison is for equality, so "." and ".." would fail it as extra names.
  std::map<std::string, FileKind> kinds;
  for (const FolderEntry& entry : folder_entries(folders.box())) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds, (std::map<std::string, FileKind>{{"plain", FileKind::plain},
                                                    {"folder", FileKind::folder},
                                                    {"link", FileKind::link},
                                                    {"fifo", FileKind::fifo}}));
}

TEST(BoxFiles, PlainFilesAreReadWrittenRenamedAndRemovedAsBefore) {
  const Folders folders;
  // A missing file gives nullopt, which differs from the empty string an empty file would give.
  EXPECT_EQ(read_plain_file_if_any(folders.in_box("journal")), std::nullopt);
  write_file(folders.in_box("journal"), "ready\n", false);
  append_synced(folders.in_box("journal"), "commit\n");
  EXPECT_EQ(read_plain_file_if_any(folders.in_box("journal")), "ready\ncommit\n");
  // The second write replaces "ready\ncommit\n" as a whole; nothing of the old text may remain.
  write_file(folders.in_box("journal"), "again\n", false);
  EXPECT_EQ(read_plain_file_if_any(folders.in_box("journal")), "again\n");
  write_file(folders.in_box("taken"), "", false);
  // The refused rename must leave "journal" in place, because the next line renames it over the
  // same target.
  EXPECT_FALSE(rename_no_replace(folders.in_box("journal"), folders.in_box("taken")));
  rename_over(folders.in_box("journal"), folders.in_box("taken"));
  EXPECT_EQ(read_plain_file_if_any(folders.in_box("taken")), "again\n");
  remove_file(folders.in_box("taken"));
  // The second removal is deliberate: the name is already free, and that must not throw.
  remove_file(folders.in_box("taken"));
  EXPECT_FALSE(exists(folders.in_box("taken")));
}

}  // namespace
}  // namespace store

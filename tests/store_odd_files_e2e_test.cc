// mbxstore on a box where someone who may write it has planted a link or a
// FIFO at one of the names mbxstore reads or writes: every command refuses
// with one line naming it, changes nothing inside the box or outside it,
// and waits on nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/run.h"
#include "tests/store_box.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::StoreBox;
using e2e::TempDir;

// What a folder holds: every name (a link as a link), and what every plain
// file it reaches holds.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      found[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(entry.path(), std::ios::binary);
      found[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      found[name] = fs::is_directory(status) ? "folder" : "other";
    }
  }
  return found;
}

// What is planted, and where a link leads.
enum class Planted {
  link_out,            // to a file (or folder) outside the box
  dangling_out,        // to a name outside the box that nothing has
  link_in,             // to a file (or folder) inside the box
  fifo,                //
  link_protected,      // to a read-only file in a read-only folder outside
  dangling_protected,  // to a name in that folder
};

const char* words(Planted planted) {
  switch (planted) {
    case Planted::link_out:
      return "a link out of the box";
    case Planted::dangling_out:
      return "a dangling link out of the box";
    case Planted::link_in:
      return "a link inside the box";
    case Planted::fifo:
      return "a FIFO";
    case Planted::link_protected:
      return "a link to a read-only file";
    case Planted::dangling_protected:
      return "a dangling link into a read-only folder";
  }
  return "";
}

bool needs_root(Planted planted) {
  return planted == Planted::link_protected || planted == Planted::dangling_protected;
}

// Every name mbxstore reads or writes in a box, each a file but mail/.
const std::vector<std::string> kNames = {
    "pkthost.dms",
    "mbxstore.journal",
    "pkt_bx.cfg",
    "pkthost.dms.mbxstore",
    "pkthost.dms.mbxstore-empty",
    "mail/00000001.MES",
    "mail/00000004.MES.mbxstore",  // the next add's
    "mail",
};

// A box with the messages 1 and 3, so that every command has something to
// do: add writes 4, remove 1 and expire change the base, renumber moves 3.
struct Scene {
  StoreBox box{e2e::Medium::memory};
  TempDir outside{e2e::Medium::memory};

  Scene() {
    std::string file;
    for (int i = 1; i <= 3; ++i) {
      file += "SB ALL < PA3ABC\nBericht " + std::to_string(i) + "\nTekst\n/EX\n";
    }
    const Result import = box.store({"import", box.input_file(file)});
    const Result remove = box.store({"remove", "2"});
    if (import.status != 0 || remove.status != 0) throw std::runtime_error(import.err + remove.err);
  }

  // Puts `planted` at `name`; what stood there is what a followed link
  // would find, so that a run that followed it would seem to work.
  void plant(const std::string& name, Planted planted) const {
    const std::string at = box.box() + "/" + name;
    const bool folder = name == "mail";
    const std::string locked = outside / "locked";
    std::string target;
    switch (planted) {
      case Planted::link_out:
        target = outside / "target";
        break;
      case Planted::dangling_out:
        target = outside / "made";
        break;
      case Planted::link_in:
        target = box.box() + "/elsewhere";
        break;
      case Planted::link_protected:
        target = locked + "/target";
        break;
      case Planted::dangling_protected:
        target = locked + "/made";
        break;
      case Planted::fifo:
        break;
    }
    const bool keeps = planted == Planted::link_out || planted == Planted::link_in ||
                       planted == Planted::link_protected;
    fs::create_directories(locked);
    if (fs::exists(fs::symlink_status(at))) {
      if (keeps) fs::copy(at, target, fs::copy_options::recursive);
      fs::remove_all(at);
    } else if (keeps) {
      if (folder) {
        fs::create_directory(target);
      } else {
        std::ofstream(target, std::ios::binary) << "not mbxstore's\n";
      }
    }
    if (planted == Planted::fifo) {
      if (::mkfifo(at.c_str(), 0644) != 0) throw std::runtime_error("no FIFO at " + at);
    } else if (folder) {
      fs::create_directory_symlink(target, at);
    } else {
      fs::create_symlink(target, at);
    }
    if (planted == Planted::link_protected) ::chmod(target.c_str(), 0444);
    ::chmod(locked.c_str(), 0555);
  }
};

struct Command {
  const char* name;
  std::vector<std::string> words;
  std::string input;
};

const std::vector<Command> kCommands = {
    {"add", {"add", "--from", "PA3ABC", "--to", "ALL", "--subject", "Nieuw"}, "Tekst\n"},
    {"import", {"import", "IMPORT"}, "SB ALL < PA3ABC\nNieuw\nTekst\n/EX\n"},
    {"remove", {"remove", "1"}, ""},
    {"remove", {"remove", "3"}, ""},
    {"expire", {"expire", "--keep", "1"}, ""},
    {"check", {"check"}, ""},
    {"list", {"list"}, ""},
    {"renumber", {"renumber"}, ""},
};

std::string refusal(const std::string& path, const std::string& name, Planted planted) {
  if (planted != Planted::fifo)
    return path + ": is a symbolic link, which mbxstore does not follow";
  return path + ": is a FIFO, not " + (name == "mail" ? "a folder" : "a plain file");
}

void expect_every_command_refuses(Planted planted) {
  if (needs_root(planted) && ::geteuid() != 0) {
    GTEST_SKIP() << "only root may write a read-only file or into a read-only folder; for any "
                    "other user the host refuses it before mbxstore could";
  }
  for (const std::string& name : kNames) {
    SCOPED_TRACE(std::string(words(planted)) + " at " + name);
    const Scene scene;
    scene.plant(name, planted);
    const std::string path = fs::canonical(scene.box.box()).string() + "/" + name;
    const auto box_before = snapshot(scene.box.box());
    const auto outside_before = snapshot(scene.outside.path());
    for (const Command& command : kCommands) {
      SCOPED_TRACE(command.name);
      std::vector<std::string> words = command.words;
      for (std::string& word : words) {
        if (word == "IMPORT") word = scene.box.input_file(command.input);
      }
      const Result result = scene.box.store(words, command.input);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(result.err, "mbxstore: " + refusal(path, name, planted) + "\n");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(snapshot(scene.box.box()), box_before);
      EXPECT_EQ(snapshot(scene.outside.path()), outside_before);
    }
  }
}

TEST(StoreOddFilesEndToEnd, ALinkOutOfTheBoxAtAnyNameIsRefusedAndNotFollowed) {
  expect_every_command_refuses(Planted::link_out);
}

TEST(StoreOddFilesEndToEnd, ADanglingLinkAtAnyNameMakesNoFileOutsideTheBox) {
  expect_every_command_refuses(Planted::dangling_out);
}

TEST(StoreOddFilesEndToEnd, ALinkThatStaysInsideTheBoxIsRefusedToo) {
  expect_every_command_refuses(Planted::link_in);
}

TEST(StoreOddFilesEndToEnd, AFifoAtAnyNameIsRefusedWithoutWaitingOnIt) {
  expect_every_command_refuses(Planted::fifo);
}

TEST(StoreOddFilesEndToEnd, RootWritesNoReadOnlyFileThroughALink) {
  expect_every_command_refuses(Planted::link_protected);
}

TEST(StoreOddFilesEndToEnd, RootMakesNoFileInAReadOnlyFolderThroughADanglingLink) {
  expect_every_command_refuses(Planted::dangling_protected);
}

// A journal of a committed change can be written by whoever may write the
// box as well: finishing it moves no link into place.
TEST(StoreOddFilesEndToEnd, AHalfDoneChangeIsNotFinishedThroughALink) {
  for (const std::string name : {"mail/00000004.MES.mbxstore", "pkthost.dms.mbxstore"}) {
    SCOPED_TRACE(name);
    const Scene scene;
    scene.box.drive().write("BOX/mbxstore.journal",
                            "mbxstore journal 1\nput 00000004.MES\ndirectory\nready\ncommit\n");
    scene.plant(name, Planted::link_out);
    const auto box_before = snapshot(scene.box.box());
    const auto outside_before = snapshot(scene.outside.path());
    const Result result = scene.box.store({"expire", "--keep", "1000"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "mbxstore: " + fs::canonical(scene.box.box()).string() + "/" + name +
                              ": is a symbolic link, which mbxstore does not follow\n");
    EXPECT_EQ(snapshot(scene.box.box()), box_before);
    EXPECT_EQ(snapshot(scene.outside.path()), outside_before);
  }
}

}  // namespace

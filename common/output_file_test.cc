/*
 * Runs the output file code against a machine in memory and looks at what is left in the output
 * folder after success, failure, a full disk and a killed run. Box holds the machine, turns each
 * run into an error number and lists the files, so a test can check the number, the content and
 * the absence of leftovers together. A killed run is not played out: the recovery tests lay down
 * the files it would leave and call recover_output_file on them.
 */
#include "common/output_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.h"
#include "common/run_error_testing.h"
#include "dos/fake_host.h"

namespace common {
namespace {

constexpr std::string_view kFolder = "/c/OUT/";
// The name as the code under test gets it; kFile is the same file as the host sees it, and
// kTemporary the host path of its temporary.
constexpr const char* kName = "OUT\\temp.txt";
constexpr const char* kFile = "/c/OUT/temp.txt";
constexpr const char* kTemporary = "/c/OUT/temp-txt.pktbx";

using Text = std::function<void(TextOutput&)>;

// A machine with the output folder C:\OUT.
struct Box {
  Box() { machine.fs.add_folder("/c/OUT"); }

  // The error number of the write; bad_alloc counts as 7.
  int write(const Text& text) {
    // error_of gives 0 when the body ends without an error.
    return testing::error_of(machine, [&](dos::Dos& dos) {
      try {
        write_output_file(dos, kName, text);
      } catch (const std::bad_alloc&) {
        // By the time the exception is caught here, unwinding has destroyed the OutputFile inside
        // write_output_file, so its clean-up is already done.
        raise(kOutOfMemory);
      }
    });
  }
  int recover(const std::string& name = kName) {
    return testing::error_of(machine, [&](dos::Dos& dos) { recover_output_file(dos, name); });
  }
  // Every path below the output folder.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const std::string& path : machine.fs.paths()) {
      // Anything else in the folder counts, so a forgotten temporary or "-ok" file makes the
      // comparison with the expected list fail.
      if (path.starts_with(kFolder) && path != kFolder) out.push_back(path);
    }
    return out;
  }
  // Empty when there is no such file, which is not the same as a file without text.
  std::optional<std::string> file() const { return machine.fs.content(kFile); }

  dos::MemoryMachine machine;
};

// Longer than the output's buffer, so the temporary takes it in more than
// one write.
std::string long_text() {
  std::string text;
  // The loop stops after the piece that reaches 300000 bytes. The pieces end in commas, so the
  // text holds no line ends of its own.
  for (int i = 0; text.size() < 300'000; ++i) text += "regel " + std::to_string(i) + ",";
  return text;
}

// A host program that reads the file by its own spelling still finds it.
TEST(OutputFile, TheNewFileKeepsTheOldFilesHostSpelling) {
  Box box;
  // kName spells the file in lower case. put_in_place must ask for the host's spelling before it
  // removes the old file, for afterwards there is nothing left to take it from.
  box.machine.fs.add_file("/c/OUT/TEMP.TXT", "oud\r\n");
  EXPECT_EQ(box.write([](TextOutput& out) { out.line("nieuw"); }), 0);
  EXPECT_EQ(box.files(), std::vector<std::string>{"/c/OUT/TEMP.TXT"});
  EXPECT_EQ(box.machine.fs.content("/c/OUT/TEMP.TXT"), "nieuw\r\n");
}

TEST(OutputFile, TheNewTextTakesThePlaceOfTheOldFileOnlyOnceWritten) {
  const std::string text = long_text();
  for (const bool old_file : {true, false}) {
    Box box;
    if (old_file) box.machine.fs.add_file(kFile, "oud\r\n");
    const int error = box.write([&](TextOutput& out) {
      out.line("eerste");
      out.write(text);
      out.line("");
      // Halfway the old file is whole and the name is not taken.
      EXPECT_EQ(box.file(), old_file ? std::optional<std::string>("oud\r\n") : std::nullopt);
      EXPECT_TRUE(box.machine.fs.exists(kTemporary));
    });
    EXPECT_EQ(error, 0) << old_file;
    EXPECT_EQ(box.file(), "eerste\r\n" + text + "\r\n") << old_file;
    EXPECT_EQ(box.files(), std::vector<std::string>{kFile}) << old_file;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << old_file;
  }
}

TEST(OutputFile, TheTemporaryNeverShowsInAListing) {
  Box box;
  box.machine.fs.add_file(kFile, "oud\r\n");
  std::vector<std::string> listed;
  const int error = testing::error_of(box.machine, [&](dos::Dos& dos) {
    write_output_file(dos, kName, [&](TextOutput& out) {
      out.line("nieuw");
      // Without the flush the line could still sit in the buffer; the search should run with a
      // temporary that has content.
      out.flush();
      for (const dos::FoundEntry& entry : dos.find("OUT\\*.*")) {
        listed.push_back(entry.name + "." + entry.ext);
      }
    });
  });
  EXPECT_EQ(error, 0);
  // The temporary's extension has five letters and does not fit 8.3, so the search shows the old
  // file alone.
  EXPECT_EQ(listed, std::vector<std::string>{"TEMP.TXT"});
}

// One failure comes as a numbered error and the other as a C++ exception. Both strike before
// put_in_place(), while settled_ is false, so abandon() has to delete the temporary either way.
TEST(OutputFile, AFailureWhileWritingKeepsTheOldFile) {
  struct Case {
    const char* name;
    Text text;
    int number;
  };
  const std::vector<Case> cases = {
      {"an error number",
       [](TextOutput& out) {
         out.line("half");
         // Puts part of the new text on the disk first, so there is a half-written temporary to
         // clean up.
         out.flush();
         raise(kOutOfStringSpace);
       },
       kOutOfStringSpace},
      {"no memory",
       [](TextOutput& out) {
         out.write(long_text());
         throw std::bad_alloc();
       },
       kOutOfMemory},
  };
  for (const Case& c : cases) {
    Box box;
    box.machine.fs.add_file(kFile, "oud\r\n");
    EXPECT_EQ(box.write(c.text), c.number) << c.name;
    EXPECT_EQ(box.file(), "oud\r\n") << c.name;
    EXPECT_EQ(box.files(), std::vector<std::string>{kFile}) << c.name;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << c.name;
  }
}

// A run that fails in other work after its output was written and closed
// leaves the old file, and no temporary; put in place later, the output is
// whole.
TEST(OutputFile, AnOutputIsPutInPlaceOnlyWhenAskedTo) {
  const std::string text = long_text();
  for (const bool put : {false, true}) {
    Box box;
    box.machine.fs.add_file(kFile, "oud\r\n");
    const int error = testing::error_of(box.machine, [&](dos::Dos& dos) {
      OutputFile output(dos, kName);
      output.text().write(text);
      // Closing does not commit anything: the text is complete, but still under the temporary's
      // name.
      output.close();
      EXPECT_EQ(box.file(), "oud\r\n");
      // Here the temporary is closed already, and abandon() must still delete it.
      if (!put) raise(kFileNotFound);
      output.put_in_place();
    });
    EXPECT_EQ(error, put ? 0 : kFileNotFound) << put;
    EXPECT_EQ(box.file(), put ? text : "oud\r\n") << put;
    EXPECT_EQ(box.files(), std::vector<std::string>{kFile}) << put;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << put;
  }
}

TEST(OutputFile, AFullDiskPutsWhatFittedInPlaceAndIs61) {
  Box box;
  const std::string text = long_text();
  box.machine.fs.add_file(kFile, "oud\r\n");
  // The disk takes 1000 bytes of a text of at least 300000. The write fails inside the attempt of
  // write_output_file, whose handler puts the temporary in place and then passes 61 on.
  box.machine.fs.set_disk_full_after(1000);
  EXPECT_EQ(box.write([&](TextOutput& out) {
    out.write(text);
    out.line("PKT-BX>");
  }),
            kDiskFull);
  // put_in_place() closes without flushing, so the file ends exactly where the disk was full and
  // the closing line is not in it.
  EXPECT_EQ(box.file(), text.substr(0, 1000));
  EXPECT_EQ(box.files(), std::vector<std::string>{kFile});
  EXPECT_EQ(box.machine.fs.open_files(), 0);
}

// The old file stays, and so does its name's failure; the temporary goes.
TEST(OutputFile, AnOldFileThatCannotGoStaysAndTheTemporaryGoes) {
  // With plenty of room put_in_place() runs after a complete write. With 3 bytes the 7 of "nieuw"
  // and its line end do not fit, so it runs from the full-disk handler instead, and the refused
  // delete replaces 61 as the error reported.
  for (const std::uint64_t room : {100'000'000u, 3u}) {
    Box box;
    box.machine.fs.add_file(kFile, "oud\r\n");
    box.machine.fs.set_disk_full_after(room);
    // The delete of the old file fails when the new text already has its finished name, so
    // abandon() must remove that name and not the temporary's.
    box.machine.fs.fail_path(kFile, dos::kAccessDenied);
    EXPECT_EQ(box.write([](TextOutput& out) { out.line("nieuw"); }), kPathFileAccessError) << room;
    box.machine.fs.fail_path(kFile, 0);
    EXPECT_EQ(box.file(), "oud\r\n") << room;
    EXPECT_EQ(box.files(), std::vector<std::string>{kFile}) << room;
  }
}

// An unfinished temporary is dropped and a finished one replaces the file. Names match whatever
// their case: an old file passes its spelling on, and without one the result is spelled as asked
// for, temp.txt. Only names derived from the file's own are touched, so the finished file of
// another output stays.
TEST(OutputFile, RecoveryFinishesWhatAKilledRunLeft) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Files before;  // in the output folder, by name
    Files after;
  };
  const std::vector<Case> cases = {
      {"a write that never ended",
       {{"temp.txt", "oud"}, {"temp-txt.pktbx", "half"}},
       {{"temp.txt", "oud"}}},
      {"a first write that never ended", {{"temp-txt.pktbx", "half"}}, {}},
      {"killed before the old file went",
       {{"temp.txt", "oud"}, {"temp-txt.pktbx-ok", "heel"}},
       {{"temp.txt", "heel"}}},
      {"killed between delete and rename", {{"temp-txt.pktbx-ok", "heel"}}, {{"temp.txt", "heel"}}},
      {"nothing left", {{"temp.txt", "oud"}}, {{"temp.txt", "oud"}}},
      {"no output yet", {}, {}},
      {"the file spelled otherwise",
       {{"TEMP.TXT", "oud"}, {"TEMP-TXT.PKTBX", "half"}},
       {{"TEMP.TXT", "oud"}}},
      {"both spelled otherwise",
       {{"TEMP.TXT", "oud"}, {"TEMP-TXT.PKTBX-OK", "heel"}},
       {{"TEMP.TXT", "heel"}}},
      {"the finished file spelled otherwise",
       {{"TEMP-TXT.PKTBX-OK", "heel"}},
       {{"temp.txt", "heel"}}},
      {"other files stay",
       {{"temp.txt", "oud"}, {"temp-txt.pktbx", "half"}, {"pkthost-txt.pktbx-ok", "ander"}},
       {{"temp.txt", "oud"}, {"pkthost-txt.pktbx-ok", "ander"}}},
  };
  for (const Case& c : cases) {
    Box box;
    for (const auto& [name, content] : c.before)
      box.machine.fs.add_file(std::string(kFolder) + name, content);
    EXPECT_EQ(box.recover(), 0) << c.name;
    Files after;
    for (const std::string& path : box.files()) {
      after[path.substr(kFolder.size())] = box.machine.fs.content(path).value_or("");
    }
    EXPECT_EQ(after, c.after) << c.name;
  }
}

TEST(OutputFile, RecoveryWhereNothingCanBeLeftDoesNothing) {
  Box box;
  // A file where the first name needs a folder, so that path leads nowhere although NOPE exists.
  box.machine.fs.add_file("/c/NOPE", "geen map");
  // The full list of paths is compared, so a stray change outside the output folder shows too.
  const std::vector<std::string> before = box.machine.fs.paths();
  for (const std::string name :
       {"NOPE\\temp.txt", "MISSING\\temp.txt", "X:\\temp.txt", "OUT\\a+b.txt", "OUT\\*.txt"}) {
    EXPECT_EQ(box.recover(name), 0) << name;
    EXPECT_EQ(box.machine.fs.paths(), before) << name;
  }
}

TEST(OutputFile, FailuresOfTheRecoveryAreNumbered) {
  for (const bool old_file : {true, false}) {
    Box box;
    if (old_file) box.machine.fs.add_file(kFile, "oud");
    box.machine.fs.add_file(kTemporary, "half");
    // Recovery deletes the temporary before it looks for a finished file, and passes over a
    // missing file but no other refusal. So the error is the same with or without an old file.
    box.machine.fs.fail_path(kTemporary, dos::kAccessDenied);
    EXPECT_EQ(box.recover(), kPathFileAccessError) << old_file;
  }
}

}  // namespace
}  // namespace common

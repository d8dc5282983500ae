/*
 * Runs the file, directory and interpreter helpers as programs on an in-memory machine, and checks
 * the error numbers they raise and what they leave on its disk. A test may first set up files or
 * faults, then passes a step to run() and compares the number it returns, 0 standing for no error.
 * The machine belongs to the fixture, so what one run leaves on the disk is there for later runs
 * of the same test.
 */
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/item_reader.h"
#include "dos/memory.h"

namespace common {
namespace {

class RuntimeTest : public testing::Test {
 protected:
  // Runs body as a program; returns the error number it raised, or 0.
  int run(const std::function<void(dos::Dos&)>& body) {
    // Stays 0 unless body raises. The catch sits inside the program, so the machine sees it end
    // normally.
    int number = 0;
    machine_.run([&](dos::Dos& d) {
      try {
        body(d);
      } catch (const RunError& e) {
        number = e.number;
      }
    });
    return number;
  }

  std::vector<std::string> items_of(const std::string& content, Variant variant) {
    machine_.fs.add_file("/c/in.txt", content);
    std::vector<std::string> items;
    EXPECT_EQ(run([&](dos::Dos& d) {
                dos::File file = open_file(d, "in.txt", dos::OpenMode::read);
                // TextInput keeps a pointer to the file, so the file is declared first and
                // outlives it.
                TextInput input(file);
                ItemReader reader(input, variant);
                while (!reader.at_end()) items.push_back(reader.next());
              }),
              0);
    return items;
  }

  dos::MemoryMachine machine_;
};

TEST_F(RuntimeTest, OpenFailuresAreNumbered) {
  const auto open = [&](const char* name) {
    return run([&](dos::Dos& d) { open_file(d, name, dos::OpenMode::read); });
  };
  EXPECT_EQ(open("missing.txt"), kFileNotFound);
  // A missing folder before the last component is 76; only a missing last component is 53.
  EXPECT_EQ(open("nodir\\file.txt"), kPathNotFound);
  // The name itself is refused, so this is 64 and not the 53 of a missing file.
  EXPECT_EQ(open("a+b.txt"), kBadFileName);
}

TEST_F(RuntimeTest, ItemsAcrossBufferRefills) {
  // The CR of the first line is the last byte of the first buffer, its LF the
  // first of the second.
  const std::string first(32 * 1024 - 1, 'x');
  EXPECT_EQ(items_of(first + "\r\nnext\r\n", Variant::message_reader),
            (std::vector<std::string>{first, "next"}));
  // The item comes once in quotes and once bare with no line end, so the second is closed by the
  // end of the file.
  const std::string long_item(100'000, 'y');
  EXPECT_EQ(items_of("\"" + long_item + "\"\r\n" + long_item, Variant::list_builder),
            (std::vector<std::string>{long_item, long_item}));
}

TEST_F(RuntimeTest, ReadFailureIsNumbered) {
  machine_.fs.add_file("/c/in.txt", "abc\r\n");
  machine_.fs.fail_reads(dos::kReadFault);
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "in.txt", dos::OpenMode::read);
              TextInput input(file);
              input.peek();
            }),
            kDiskMediaError);
}

TEST_F(RuntimeTest, OutputIsBufferedAndFlushed) {
  std::string expected;
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
              TextOutput out(file);
              // The lines come to 53,890 bytes. Under a 128 KiB write limit they all wait in the
              // buffer for the final flush.
              for (int i = 0; i < 5000; ++i) {
                const std::string line = "line " + std::to_string(i);
                out.line(line);
                expected += line + "\r\n";
              }
              out.write("PKT>");
              // The destructor does not flush, so without this call the bytes still buffered would
              // be lost.
              out.flush();
            }),
            0);
  EXPECT_EQ(machine_.fs.content("/c/out.txt"), expected + "PKT>");
}

// A text longer than the buffer goes straight to the disk, after what the
// buffer held and before what follows.
TEST_F(RuntimeTest, LongTextKeepsItsPlace) {
  const std::string long_text(300'000, 'x');
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
              TextOutput out(file);
              out.line("head");
              // At 300,000 bytes the text is over the write limit, so write() flushes "head" first
              // and then hands the text to the file whole.
              out.write(long_text);
              out.line("tail");
              out.flush();
            }),
            0);
  EXPECT_EQ(machine_.fs.content("/c/out.txt"), "head\r\n" + long_text + "tail\r\n");
}

TEST_F(RuntimeTest, LongTextCutShortIs61) {
  const std::string long_text(300'000, 'x');
  // "head" and its CR LF use 6 of these bytes, which leaves 99,994 for the long text. write() then
  // raises 61 and "tail" is never buffered.
  machine_.fs.set_disk_full_after(100'000);
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "full.txt", dos::OpenMode::write);
              TextOutput out(file);
              out.line("head");
              out.write(long_text);
              out.line("tail");
              out.flush();
            }),
            kDiskFull);
  EXPECT_EQ(machine_.fs.content("/c/full.txt"), "head\r\n" + long_text.substr(0, 100'000 - 6));
}

TEST_F(RuntimeTest, ShortWriteKeepsWhatFittedAndIs61) {
  machine_.fs.set_disk_full_after(10);
  // Becomes 0 only if the second flush returns without raising, which it does because the first
  // one emptied the buffer before its write failed.
  int second_flush = -1;
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
              TextOutput out(file);
              out.write("0123456789ABCDEF");
              try {
                out.flush();
              } catch (const RunError& e) {
                // The rest is gone: flushing again writes nothing more.
                out.flush();
                second_flush = 0;
                // Passed on so that run() still reports the 61.
                throw;
              }
            }),
            kDiskFull);
  EXPECT_EQ(second_flush, 0);
  EXPECT_EQ(machine_.fs.content("/c/out.txt"), "0123456789");
}

TEST_F(RuntimeTest, DeleteFiles) {
  machine_.fs.add_file("/c/mail/00000001.MES", "");
  machine_.fs.add_file("/c/mail/00000002.mes", "");
  machine_.fs.add_file("/c/mail/keep.txt", "");
  // A folder whose name fits the pattern: it must survive, as only files are deleted.
  machine_.fs.add_folder("/c/mail/sub.mes");
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "mail\\*.mes"); }), 0);
  EXPECT_EQ(machine_.fs.paths(),
            (std::vector<std::string>{"/c/", "/c/mail/", "/c/mail/keep.txt", "/c/mail/sub.mes/"}));
  // The folder still fits the pattern but does not count as a match, so this is 53.
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "mail\\*.mes"); }), kFileNotFound);
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "lijst.sqf"); }), kFileNotFound);
  EXPECT_EQ(run([](dos::Dos& d) { delete_files(d, "nodir\\*.*"); }), kPathNotFound);
}

TEST_F(RuntimeTest, ChangeDirectory) {
  machine_.fs.add_folder("/c/box");
  EXPECT_EQ(run([](dos::Dos& d) {
              change_directory(d, "\\BOX");
              // The host's folder is named box; the DOS path comes back in capitals.
              EXPECT_EQ(d.current_directory('C'), "C:\\BOX");
            }),
            0);
  EXPECT_EQ(run([](dos::Dos& d) { change_directory(d, "\\NONE"); }), kPathNotFound);
}

TEST_F(RuntimeTest, RunInterpreter) {
  std::vector<std::string> tails;
  machine_.install_program("/bin/command", [&](dos::Dos& d) { tails.push_back(d.command_tail()); });
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "/bin/command", "cd\\"); }), 0);
  EXPECT_EQ(tails, (std::vector<std::string>{"/C cd\\"}));
  // A missing interpreter is 5, not the 53 of a missing file.
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "/bin/none", "cd\\"); }),
            kIllegalFunctionCall);
  // The interpreter exists here but cannot be started for lack of memory, and that failure keeps
  // its own number, 7.
  machine_.launcher.fail_with(dos::kInsufficientMemory);
  EXPECT_EQ(run([](dos::Dos& d) { run_interpreter(d, "/bin/command", "cd\\"); }), kOutOfMemory);
}

}  // namespace
}  // namespace common

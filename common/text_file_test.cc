#include "common/text_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/dos_calls.h"
#include "common/item_reader.h"
#include "common/run_error_testing.h"
#include "dos/memory.h"

namespace common {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  int run(const std::function<void(dos::Dos&)>& body) { return testing::error_of(machine_, body); }

  std::vector<std::string> items_of(const std::string& content, Dialect dialect) {
    machine_.fs.add_file("/c/in.txt", content);
    std::vector<std::string> items;
    EXPECT_EQ(run([&](dos::Dos& d) {
                dos::File file = open_file(d, "in.txt", dos::OpenMode::read);
                TextInput input(file);
                ItemReader reader(input, dialect);
                while (!reader.at_end()) items.push_back(reader.next());
              }),
              0);
    return items;
  }

  dos::MemoryMachine machine_;
};

TEST_F(TextFileTest, ItemsAcrossBufferRefills) {
  // The CR of the first line is the last byte of the first buffer, its LF the
  // first of the second.
  const std::string first(32 * 1024 - 1, 'x');
  EXPECT_EQ(items_of(first + "\r\nnext\r\n", Dialect::message_reader),
            (std::vector<std::string>{first, "next"}));
  const std::string long_item(100'000, 'y');
  EXPECT_EQ(items_of("\"" + long_item + "\"\r\n" + long_item, Dialect::list_builder),
            (std::vector<std::string>{long_item, long_item}));
}

TEST_F(TextFileTest, ReadFailureIsNumbered) {
  machine_.fs.add_file("/c/in.txt", "abc\r\n");
  machine_.fs.fail_reads(dos::kReadFault);
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "in.txt", dos::OpenMode::read);
              TextInput input(file);
              input.peek();
            }),
            kDiskMediaError);
}

TEST_F(TextFileTest, OutputIsBufferedAndFlushed) {
  std::string expected;
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
              TextOutput out(file);
              for (int i = 0; i < 5000; ++i) {
                const std::string line = "line " + std::to_string(i);
                out.line(line);
                expected += line + "\r\n";
              }
              out.write("PKT>");
              out.flush();
            }),
            0);
  EXPECT_EQ(machine_.fs.content("/c/out.txt"), expected + "PKT>");
}

// A text longer than the buffer goes straight to the disk, after what the
// buffer held and before what follows.
TEST_F(TextFileTest, LongTextKeepsItsPlace) {
  const std::string long_text(300'000, 'x');
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
              TextOutput out(file);
              out.line("head");
              out.write(long_text);
              out.line("tail");
              out.flush();
            }),
            0);
  EXPECT_EQ(machine_.fs.content("/c/out.txt"), "head\r\n" + long_text + "tail\r\n");
}

TEST_F(TextFileTest, LongTextCutShortIs61) {
  const std::string long_text(300'000, 'x');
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

TEST_F(TextFileTest, ShortWriteKeepsWhatFittedAndIs61) {
  machine_.fs.set_disk_full_after(10);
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
                throw;
              }
            }),
            kDiskFull);
  EXPECT_EQ(second_flush, 0);
  EXPECT_EQ(machine_.fs.content("/c/out.txt"), "0123456789");
}

}  // namespace
}  // namespace common

#include "common/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_calls.h"
#include "common/run_error_testing.h"
#include "dos/fake_host.h"

namespace common {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  int run(const std::function<void(dos::Dos&)>& body) { return testing::error_of(machine_, body); }

  // gtest builds a new fixture for each test, so a disk fault set in one does not reach another.
  dos::MemoryMachine machine_;
};

// Whatever the read size, every byte comes out once and in order, and the
// end is seen after the last one.
TEST_F(TextFileTest, InputGivesEveryByteWhateverTheReadSize) {
  std::string content;
  // As 7 is odd, the low byte runs through all 256 values. Among them are Ctrl-Z, which must come
  // out like any byte, and 0xFF, which must not be taken for kEnd.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>(i * 7);
  machine_.fs.add_file("/c/in.txt", content);
  // A read size equal to the content fills the buffer exactly, so the end shows only when the next
  // read gives nothing. Size 3 leaves a last read of one byte, which marks the end at once.
  for (const std::size_t read_size :
       {std::size_t{1}, std::size_t{3}, std::size_t{64}, content.size(), TextInput::kReadSize}) {
    std::string got;
    EXPECT_EQ(run([&](dos::Dos& d) {
                dos::File file = open_file(d, "in.txt", dos::OpenMode::read);
                TextInput input(file, read_size);
                // Each pass takes up to two bytes as a run and one through get(), so both ways of
                // reading share one position and either may have to refill.
                while (!input.buffered().empty()) {
                  const std::string_view bytes = input.buffered();
                  got += bytes.substr(0, 2);
                  // substr() stops at the end of the run by itself, but skip() does not check, so
                  // the count is limited here.
                  input.skip(std::min<std::size_t>(2, bytes.size()));
                  if (input.peek() != TextInput::kEnd) got += static_cast<char>(input.get());
                }
                EXPECT_EQ(input.peek(), TextInput::kEnd);
                EXPECT_EQ(input.get(), TextInput::kEnd);
              }),
              0)
        << read_size;
    EXPECT_EQ(got, content) << read_size;
  }
}

TEST_F(TextFileTest, ReadFailureIsNumbered) {
  machine_.fs.add_file("/c/in.txt", "abc\r\n");
  machine_.fs.fail_reads(dos::kReadFault);
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "in.txt", dos::OpenMode::read);
              TextInput input(file);
              // The constructor reads nothing, so the fault first shows here.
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
// buffer held and before what follows; a disk that takes only part of it
// keeps that part, and the write is 61.
TEST(TextOutput, LongTextKeepsItsPlace) {
  const std::string long_text(300'000, 'x');
  const struct {
    const char* name;
    std::optional<std::size_t> disk_full_after;
    std::string content;
    int error;
  } cases[] = {
      {"room for all", std::nullopt, "head\r\n" + long_text + "tail\r\n", 0},
      {"full inside the text", 100'000, "head\r\n" + long_text.substr(0, 100'000 - 6), kDiskFull},
  };
  const auto write_around = [&](dos::Dos& d) {
    dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
    TextOutput out(file);
    out.line("head");
    // With room for 100,000 bytes, 6 go to "head" and its CR LF and 99,994 to this text; the 61
    // raised here keeps "tail" from being written.
    out.write(long_text);
    out.line("tail");
    out.flush();
  };
  for (const auto& c : cases) {
    // A new machine for each case, so that neither the disk limit nor out.txt carries over.
    dos::MemoryMachine machine;
    if (c.disk_full_after) machine.fs.set_disk_full_after(*c.disk_full_after);
    EXPECT_EQ(testing::error_of(machine, write_around), c.error) << c.name;
    EXPECT_EQ(machine.fs.content("/c/out.txt"), c.content) << c.name;
  }
}

// A text written behind goes after what the buffer held and before what
// follows; a disk that takes only part of it keeps that part, the wait for
// it is 61, and what the buffer took meanwhile is dropped.
TEST(TextOutput, TextWrittenBehindKeepsItsPlace) {
  const std::string block(300'000, 'x');
  const struct {
    const char* name;
    std::optional<std::size_t> disk_full_after;
    std::string content;
    int error;
  } cases[] = {
      {"room for all", std::nullopt, "head\r\n" + block + block + "tail\r\n", 0},
      {"full inside the second", 400'000, "head\r\n" + block + block.substr(0, 100'000 - 6),
       kDiskFull},
  };
  const auto write_around = [&](dos::Dos& d) {
    dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
    TextOutput out(file);
    out.line("head");
    out.write_behind(block);
    out.write_behind(block);
    out.line("tail");
    out.flush();
    out.flush();
  };
  for (const auto& c : cases) {
    dos::MemoryMachine machine;
    if (c.disk_full_after) machine.fs.set_disk_full_after(*c.disk_full_after);
    EXPECT_EQ(testing::error_of(machine, write_around), c.error) << c.name;
    EXPECT_TRUE(machine.fs.content("/c/out.txt") == c.content) << c.name;
  }
}

TEST_F(TextFileTest, ShortWriteKeepsWhatFittedAndIs61) {
  machine_.fs.set_disk_full_after(10);
  int second_flush = -1;
  EXPECT_EQ(run([&](dos::Dos& d) {
              dos::File file = open_file(d, "out.txt", dos::OpenMode::write);
              TextOutput out(file);
              out.write("0123456789ABCDEF");
              try {
                // The disk takes 10 of the 16 bytes. flush() sets its count to 0 before writing,
                // so the other 6 are not tried again.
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

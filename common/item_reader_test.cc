#include "common/item_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"
#include "dos/fake_host.h"

namespace common {
namespace {

using namespace std::string_literals;

struct Cut {
  std::vector<std::string> items;
  int error = 0;  // the number that ended the reading
};

// Reads items until a read fails; every input ends that way.
Cut cut(TextInput& input, Dialect dialect) {
  ItemReader reader(input, dialect);
  Cut result;
  try {
    for (int guard = 0; guard < 100; ++guard) result.items.push_back(reader.next());
  } catch (const RunError& e) {
    result.error = e.number;
  }
  return result;
}

Cut cut(const std::string& text, Dialect dialect) {
  TextInput input(text);
  return cut(input, dialect);
}

// The same, the text read from a file read_size bytes at a time.
Cut cut_file(const std::string& text, Dialect dialect, std::size_t read_size) {
  dos::MemoryMachine machine;
  machine.fs.add_file("/c/in.txt", text);
  Cut result;
  machine.run([&](dos::Dos& dos) {
    dos::File file = dos.open("in.txt", dos::OpenMode::read);
    TextInput input(file, read_size);
    result = cut(input, dialect);
  });
  return result;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> items;
  int error = kInputPastEnd;
};

void check(const std::vector<Case>& cases, Dialect dialect) {
  for (const Case& c : cases) {
    const Cut result = cut(c.text, dialect);
    EXPECT_EQ(result.items, c.items) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
  }
}

// What both programs agree on.
const std::vector<Case> kShared = {
    {"lines", "a\r\nb\r\n", {"a", "b"}},
    {"leading blanks", "   lead\r\n", {"lead"}},
    {"commas", "a,b,\r\n", {"a", "b", ""}},
    {"empty lines", "\r\n\r\n", {"", ""}},
    {"blank line", "    \r\n", {""}},
    {"LF-only lines", "ab\ncd\nef\n", {"abcdef"}},
    {"last line without CR LF", "a\r\nlast", {"a", "last"}},
    {"CR alone ends, one LF only", "a\rb\r\n\nc", {"a", "b", "c"}},
    {"CR CR", "a\r\r\nb", {"a", "", "b"}},
    {"quoted across lines", "\"x,y\r\nz\" , next\r\n", {"x,y\r\nz", "next"}},
    {"quoted then CR LF", "\"q\"  \r\nz", {"q", "z"}},
    {"quoted then other byte", "\"q\"x\r\n", {"q", "x"}},
    {"quoted kept whole", "  \"  q  \"\r\n", {"  q  "}},
    {"quote never closed", "\"open\r\nto the end", {"open\r\nto the end"}},
    {"empty file", "", {}},
    {"trailing blanks after last line", "a\r\n   ", {"a"}},
    {"Ctrl-Z first",
     "\x1a"
     "abc",
     {}},
    {"Ctrl-Z ends unquoted item",
     "ab\x1a"
     "cd\r\n",
     {"ab"}},
    {"Ctrl-Z ends quoted item",
     "\"ab\x1a"
     "cd\"",
     {"ab"}},
    {"blanks before Ctrl-Z", "a\r\n  \x1a", {"a"}},
};

TEST(ItemReader, SharedRules) {
  check(kShared, Dialect::list_builder);
  check(kShared, Dialect::message_reader);
}

TEST(ItemReader, ListBuilderRules) {
  check(
      {
          {"trailing blanks stay", "trail  \r\n", {"trail  "}},
          {"tabs dropped", "\ta\tb\t\r\n", {"ab"}},
          {"NUL stored", "a\0b\r\n"s, {"a\0b"s}},
          {"NUL kept in quotes", "\"a\0b\"\r\n"s, {"a\0b"s}},
          {"LF then CR ends the item", "a\n\rb\r\n", {"a", "b"}},
          {"tabs and LF skipped after quote", "\"q\"\t\n ,r\r\n", {"q", "r"}},
          {"no length limit", std::string(100000, 'x'), {std::string(100000, 'x')}},
      },
      Dialect::list_builder);
}

TEST(ItemReader, MessageReaderRules) {
  check(
      {
          {"trailing blanks removed, tabs stay", "a\tb\t  \r\n", {"a\tb\t"}},
          {"leading tabs removed", "\t\tx\r\n", {"x"}},
          {"only tabs", "\t\t\r\n", {""}},
          {"blanks between tabs stay", "\t  x\r\n", {"  x"}},
          {"NUL dropped", "a\0b\r\n"s, {"ab"}},
          {"NUL dropped in quotes", "\"a\0b\"\r\n"s, {"ab"}},
          {"LF then CR is no line end", "a\n\rb\r\n", {"ab"}},
          {"LF LF CR", "a\n\n\rb\r\n", {"ab"}},
          {"second CR after LF CR ends", "a\n\r\rb", {"a", "b"}},
          {"quoted not trimmed", "\"  q  \"\r\n", {"  q  "}},
          {"tab after quote starts the next item", "\"q\"\t\n,r\r\n", {"q", "", "r"}},
          {"longest item",
           std::string(kMaxReaderItem, 'x') + "\r\n",
           {std::string(kMaxReaderItem, 'x')}},
          {"one byte more", std::string(kMaxReaderItem + 1, 'x'), {}, kIllegalFunctionCall},
          {"quoted, one byte more",
           "\"" + std::string(kMaxReaderItem + 1, 'x') + "\"",
           {},
           kIllegalFunctionCall},
          {"dropped bytes do not count",
           std::string(kMaxReaderItem, 'x') + "\n\0\n"s,
           {std::string(kMaxReaderItem, 'x')}},
      },
      Dialect::message_reader);
}

// Runs of plain bytes are passed several at a time; a stop byte at any place
// in such a run still ends it there.
TEST(ItemReader, StopsAtEveryOffset) {
  for (std::size_t k = 0; k < 20; ++k) {
    const std::string run(k, 'x');
    const std::string text = run + ",\x80" + run + "\"q" + run + "\x1a\"" + run + "\n" + run;
    check({{"stops", text, {run, "\x80" + run + "\"q" + run}}}, Dialect::list_builder);
    check({{"stops",
            "\"" + run + "\0"s + run + "\"\r\na" + run + "\t" + run,
            {run + run, "a" + run + "\t" + run}}},
          Dialect::message_reader);
  }
}

// A refill may fall between any two bytes, a CR and its LF too: every read
// size from one byte to the whole text gives the same items.
TEST(ItemReader, TheSameItemsWhereverARefillFalls) {
  const struct {
    const char* name;
    std::string text;
    Dialect dialect;
    std::vector<std::string> items;
  } cases[] = {
      {"CR LF", "abc\r\nnext\r\n", Dialect::message_reader, {"abc", "next"}},
      {"CR LF", "abc\r\nnext\r\n", Dialect::list_builder, {"abc", "next"}},
      {"CR LF after a quote", "\"q\" \r\nz\r\n", Dialect::message_reader, {"q", "z"}},
      {"CR LF after a quote", "\"q\"\t\r\nz\r\n", Dialect::list_builder, {"q", "z"}},
      {"CR CR LF", "a\r\r\nb\r\n", Dialect::message_reader, {"a", "", "b"}},
      {"LF then CR is no line end", "ab\n\rcd\r\n", Dialect::message_reader, {"abcd"}},
      {"LF then CR ends the item", "ab\n\rcd\r\n", Dialect::list_builder, {"ab", "cd"}},
      {"blanks and tabs trimmed", "  \tx  ,y\r\n", Dialect::message_reader, {"x", "y"}},
  };
  for (const auto& c : cases) {
    for (std::size_t read_size = 1; read_size <= c.text.size(); ++read_size) {
      const Cut result = cut_file(c.text, c.dialect, read_size);
      EXPECT_EQ(result.items, c.items) << c.name << ", " << read_size << " bytes a read";
      EXPECT_EQ(result.error, kInputPastEnd) << c.name << ", " << read_size << " bytes a read";
    }
  }
}

// An item longer than a read is taken whole, quoted or not.
TEST(ItemReader, ItemsLongerThanARead) {
  const std::string long_item(100'000, 'y');
  const Cut result = cut_file("\"" + long_item + "\"\r\n" + long_item, Dialect::list_builder, 4096);
  EXPECT_EQ(result.items, (std::vector<std::string>{long_item, long_item}));
  EXPECT_EQ(result.error, kInputPastEnd);
}

// An item read onto the end of a text leaves what the text held alone, the
// message reader's trimming too.
TEST(ItemReader, AppendNextKeepsTheText) {
  TextInput input("  \tb  , c\r\n\"q\"\r\n"s);
  ItemReader reader(input, Dialect::message_reader);
  std::string text = "\ta  ";
  reader.append_next(text);
  EXPECT_EQ(text, "\ta  b");
  reader.append_next(text);
  EXPECT_EQ(text, "\ta  bc");
  reader.append_next(text);
  EXPECT_EQ(text, "\ta  bcq");
  EXPECT_TRUE(reader.at_end());
}

TEST(ItemReader, EndIsSeenBeforeCtrlZ) {
  TextInput input(
      "a,b\x1a"
      "c"s);
  ItemReader reader(input, Dialect::message_reader);
  std::vector<std::string> items;
  while (!reader.at_end()) items.push_back(reader.next());
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(input.get(), TextInput::kCtrlZ);  // left unread
}

}  // namespace
}  // namespace common

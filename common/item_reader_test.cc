#include "common/item_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/item_rules_reference.h"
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
           "\"" + std::string(kMaxReaderItem + 1, 'x').append("\""),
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

// What a reader gives for a text: each item, whether the input was at its
// end after it, and the number that ended the reading.
struct Reading {
  std::vector<std::string> items;
  std::vector<bool> ended;
  int error = 0;
  bool operator==(const Reading&) const = default;
};

template <typename ReadOne>
Reading read_all(TextInput& input, ReadOne read_one) {
  Reading result;
  try {
    for (;;) {
      std::string item;
      read_one(item);
      result.items.push_back(std::move(item));
      result.ended.push_back(input.at_end());
    }
  } catch (const RunError& e) {
    result.error = e.number;
  }
  return result;
}

Reading by_reader(TextInput& input, Dialect dialect) {
  ItemReader reader(input, dialect);
  return read_all(input, [&](std::string& item) { reader.next(item); });
}

Reading by_plain_rules(TextInput& input, Dialect dialect) {
  return read_all(input,
                  [&](std::string& item) { reference::append_next_item(input, dialect, item); });
}

// The message reader's lines (each item and CR LF) as the reader makes
// them: append_lines() into a block and the room given after it, carried on
// after the lines already in the block, append_next() for what it leaves,
// the block sent once it is full; and the same made of items.
struct Lines {
  std::string bytes;
  int error = 0;
  bool operator==(const Lines&) const = default;
};

Lines lines_by_reader(TextInput& input, std::size_t block_size, std::size_t room) {
  ItemReader reader(input, Dialect::message_reader);
  std::string block(block_size + room, '\0');
  std::size_t size = 0;
  Lines lines;
  const auto send = [&] {
    lines.bytes.append(block, 0, size);
    size = 0;
  };
  try {
    for (;;) {
      char* const begin = block.data();
      size = static_cast<std::size_t>(
          reader.append_lines(begin + size, begin + block_size, begin + block.size()) - begin);
      if (size >= block_size) {
        send();
        continue;
      }
      const std::string line = reader.next() + "\r\n";
      if (block.size() - size < line.size()) send();
      if (line.size() > block.size()) {
        lines.bytes += line;
      } else {
        block.replace(size, line.size(), line);
        size += line.size();
      }
      if (size >= block_size) send();
    }
  } catch (const RunError& e) {
    send();
    lines.error = e.number;
  }
  return lines;
}

Lines lines_of(const Reading& reading) {
  Lines lines;
  for (const std::string& item : reading.items) lines.bytes += item + "\r\n";
  lines.error = reading.error;
  return lines;
}

// Every text read by the reader and by the plain rules, in memory and from
// a file at each read size: the same items, the same ends, the same error;
// the message reader's lines too, into each block (by default one that a
// line or two fills and one that many do), with room for the longest item
// after the block and with little room.
void expect_the_plain_rules(const std::vector<std::string>& texts,
                            const std::vector<std::size_t>& read_sizes,
                            const std::vector<std::size_t>& blocks = {64, 1000}) {
  dos::MemoryMachine machine;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    machine.fs.add_file("/c/" + std::to_string(t) + ".txt", texts[t]);
  }
  machine.run([&](dos::Dos& dos) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
      for (const Dialect dialect : {Dialect::list_builder, Dialect::message_reader}) {
        const char* const name =
            dialect == Dialect::message_reader ? "message reader" : "list builder";
        TextInput plain_input(texts[t]);
        const Reading plain = by_plain_rules(plain_input, dialect);
        TextInput memory(texts[t]);
        ASSERT_EQ(by_reader(memory, dialect), plain) << name << ", text " << t;
        for (const std::size_t read_size : read_sizes) {
          dos::File file = dos.open(std::to_string(t) + ".txt", dos::OpenMode::read);
          TextInput input(file, read_size);
          ASSERT_EQ(by_reader(input, dialect), plain)
              << name << ", text " << t << ", " << read_size << " bytes a read";
        }
        if (dialect != Dialect::message_reader) continue;
        for (const std::size_t block : blocks) {
          for (const std::size_t room : {kMaxReaderItem + 2, std::size_t{70}}) {
            TextInput whole(texts[t]);
            ASSERT_EQ(lines_by_reader(whole, block, room), lines_of(plain))
                << "text " << t << ", block " << block << ", room " << room;
            for (const std::size_t read_size : read_sizes) {
              dos::File file = dos.open(std::to_string(t) + ".txt", dos::OpenMode::read);
              TextInput input(file, read_size);
              ASSERT_EQ(lines_by_reader(input, block, room), lines_of(plain))
                  << "text " << t << ", " << read_size << " bytes a read, block " << block
                  << ", room " << room;
            }
          }
        }
      }
    }
  });
}

// A run of n bytes of the filler, over and over.
std::string run_of(std::string_view filler, std::size_t n) {
  std::string run;
  while (run.size() < n) run += filler;
  run.resize(n);
  return run;
}

// Items whose bytes end just before, at and after each step of the scan
// (sixteen bytes, four of them, the last sixteen of a buffer), with every
// way an item may start and end, plain bytes and flagged bytes that are no
// stop among them; read whole and split by refills of every kind.
TEST(ItemReader, GivesWhatThePlainRulesGiveAroundEveryStep) {
  const std::size_t lengths[] = {0,  1,  2,  14, 15, 16, 17, 30, 31,  32,  33, 47,
                                 48, 49, 62, 63, 64, 65, 66, 80, 127, 128, 129};
  const std::string_view fillers[] = {"plain words ", "\t\x84\x1f .\x7f"};
  const std::string_view leads[] = {"", " ", "\t", "  \t "};
  const std::string ends[] = {",",      "\r\n", "\r",   "\n\r", "\n",         " ,",     "  \r\n",
                              "\t\r\n", "\0,"s, "\x1a", "\"",   "\"q,\r\n\"", "\n\r\r", ""};
  std::vector<std::string> texts;
  for (const std::size_t length : lengths) {
    for (const std::string_view filler : fillers) {
      for (const std::string_view lead : leads) {
        for (const std::string& end : ends) {
          texts.push_back(std::string(lead) + run_of(filler, length) + end + "z\r\n" +
                          run_of(filler, length) + " \"q\" ,x");
        }
      }
    }
  }
  expect_the_plain_rules(texts, {1, 2, 3, 16, 17, 63, 64, 65});
}

// Items of every length around the 64 and 128 bytes a usual item is looked
// at in, each way an item may start and end, after usual lines and a line
// of a few lengths and before more usual lines, so that the lines are taken
// one after another and this one is met among them wherever the look before
// it ended.
TEST(ItemReader, GivesWhatThePlainRulesGiveAmongUsualItems) {
  const std::size_t lengths[] = {0, 1, 16, 31, 47, 60, 61, 62, 63, 64, 124, 125, 126, 127};
  const std::size_t lengths_before[] = {0, 45, 61};
  const std::string_view fillers[] = {"plain words ", "a\t\x84\x1f .\x7f"};
  const std::string_view leads[] = {"", " ", "\t", "\""};
  const std::string ends[] = {",",    ", ",   ",  ",   ",\t",    ",\n",     ",\"q\"", "\r\n",
                              "\r",   "\r ",  "\r\n ", "\r\n\t", " ,",      "  \r\n", "\n\r",
                              "\0,"s, "\x1a", ",\r\n", "\r\r\n", ",\n\r\n", ",\n  "};
  std::string usual;
  for (int line = 0; line < 6; ++line) usual += "usual words, and more\r\n";
  std::vector<std::string> texts;
  for (const std::size_t length : lengths) {
    for (const std::size_t before : lengths_before) {
      for (const std::string_view filler : fillers) {
        for (const std::string_view lead : leads) {
          for (const std::string& end : ends) {
            texts.push_back(usual + run_of("before ", before) + "\r\n" + std::string(lead) +
                            run_of(filler, length) + end + usual);
          }
        }
      }
    }
  }
  expect_the_plain_rules(texts, {100});
}

// Quoted items closed in every way, of lengths around the scan's steps and
// the longest item, among usual lines, so that those closed by their quote
// and a comma or CR LF go out without the whole rules and the others by
// them, wherever a refill falls.
TEST(ItemReader, GivesWhatThePlainRulesGiveForQuotedItems) {
  const std::size_t lengths[] = {
      0, 1, 15, 16, 17, 63, 64, 65, 127, 128, kMaxReaderItem, kMaxReaderItem + 1};
  const std::string_view fillers[] = {"quoted, words ", "a\t\x84 ,\x7f\r\n"};
  const std::string ends[] = {"\",",     "\", ",   "\"  ,", "\"\r\n",   "\" \r\n",
                              "\"\r",    "\"\r\r", "\"x,",  "\"\n\r",   "\0\",\r\n"s,
                              "\x1a\",", "",       "\"\t,", "\"\",\r\n"};
  std::string usual;
  for (int line = 0; line < 4; ++line) usual += "usual words, and \"more\"\r\n";
  std::vector<std::string> texts;
  for (const std::size_t length : lengths) {
    for (const std::string_view filler : fillers) {
      for (const std::string& end : ends) {
        texts.push_back(usual + " \"" + run_of(filler, length) + end + usual);
      }
    }
  }
  expect_the_plain_rules(texts, {1, 17, 64, 100, 65536});
}

// The message reader's longest item and one byte more, whatever the bytes
// it drops or trims, in every form and split by refills.
TEST(ItemReader, GivesWhatThePlainRulesGiveAtTheLongestItem) {
  std::vector<std::string> texts;
  for (const std::size_t length : {kMaxReaderItem - 1, kMaxReaderItem, kMaxReaderItem + 1}) {
    const std::string run(length, 'x');
    for (const std::string& end : {"\r\n"s, " \r\n"s, "\n\0\n,"s, ""s}) {
      texts.push_back(run + end + "next\r\n");
      texts.push_back("a\r\n" + run + end + run_of("next, line\r\n", 240));
      texts.push_back(std::string("\t").append(run, 1).append(end));
      texts.push_back(std::string("  \"").append(run).append("\"").append(end));
      texts.push_back(run.substr(2) + "\0\n" + end);
    }
  }
  // A block larger than the longest item, too, as the reader's is.
  expect_the_plain_rules(texts, {1000, 32768, 65536}, {64, 1000, 65536});
}

// Long runs of short lines, most of them with a comma and a blank after it,
// as a message body often is, so that many items go past in one call and
// their ends fall on every byte of the scan's steps and of the block: each
// byte the rules act on put in at every place of such a run, and the run
// cut short at every length, ending the input in an item, in a line end and
// between a comma and its blank.
TEST(ItemReader, GivesWhatThePlainRulesGiveAmongRunsOfShortItems) {
  std::string run;
  for (std::size_t line = 0; run.size() < 400; ++line) {
    const std::size_t words = line % 5;
    for (std::size_t w = 0; w < words; ++w) {
      run += run_of("abc de\tf\"g ", 1 + (line * 7 + w * 3) % 19);
      if (run.back() == ' ') run.back() = 'x';
      if (w + 1 < words) run += ", ";
    }
    run += "\r\n";
  }
  const std::string odd[] = {"\n",   "\r",   ",",    " ",       "\t",    "\"q\" ",
                             "\0"s,  "\x1a", ", ,",  ",x",      " \r\n", "\r\n\n",
                             "\x01", ", \t", "\n\r", ", \"q\"", "\t,x",  "\t\n"};
  std::vector<std::string> texts;
  for (const std::string& piece : odd) {
    for (std::size_t at = 0; at < 200; ++at) {
      texts.push_back(run.substr(0, at) + piece + run.substr(at));
    }
  }
  for (std::size_t length = 0; length <= run.size(); ++length)
    texts.push_back(run.substr(0, length));
  expect_the_plain_rules(texts, {67, 130});
}

}  // namespace
}  // namespace common

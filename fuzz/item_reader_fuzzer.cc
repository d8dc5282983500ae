// The input item rules of both programs over any bytes, each dialect held
// against the same rules written down plainly, a byte at a time. The first
// byte tells whether the items are read onto one growing text (bit 0),
// whether the first half of the text is repeated to within sixteen bytes of
// 32767 (bit 1, for the longest items), whether the text is read again from
// a file (bit 2) and how many bytes, 1 to 32, each read of that file takes
// (bits 3-7), so that refills fall inside the text, between a CR and its LF
// too; the rest is the text.
//
// For both dialects: every text ends in a failure (62 at the end, or 5 for
// the message reader's overlong item), after at most one item per byte and
// one more; no item holds more bytes than the text, none holds a Ctrl-Z, and
// a message reader item holds no NUL and fits 32767 bytes. The items, the
// input's end after each and the failure are those of the plain rules, and
// a file read through its buffer gives them too, wherever a read ends. The
// message reader's lines, taken a run at a time, are the plain rules' items
// each with CR LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_reader.h"
#include "common/item_rules_reference.h"
#include "common/run_error.h"
#include "dos/fake_host.h"
#include "fuzz/fuzz_check.h"

namespace {

// A repeated half is cut to one of the sixteen lengths from here, around the
// message reader's longest item.
constexpr std::size_t kRepeatedBytes = 32'760;

struct Cut {
  std::vector<std::string> items;
  std::vector<bool> ended;  // whether the input was at its end after each item
  int error = 0;
  bool operator==(const Cut&) const = default;
};

// Reads every item with read_one(text), which reads the next one onto the
// end of text: onto one growing text, whose earlier bytes must stay (it
// starts with four, so that there are always four to look at), or onto an
// empty one each time.
template <typename ReadOne>
Cut cut(common::TextInput& input, common::Dialect dialect, std::size_t text_size, bool onto_one,
        ReadOne read_one) {
  const bool reader = dialect == common::Dialect::message_reader;
  Cut result;
  std::string arena = "kept";
  try {
    for (;;) {
      std::string item;
      if (onto_one) {
        // The bytes just before the new item stand for all before them.
        const std::size_t start = arena.size();
        const std::string last = arena.substr(start - 4);
        read_one(arena);
        fuzz::require(arena.size() >= start && arena.compare(start - 4, 4, last) == 0,
                      "the text's bytes stay");
        item = arena.substr(start);
      } else {
        read_one(item);
      }
      fuzz::require(result.items.size() <= text_size, "at most one item per byte and one more");
      fuzz::require(item.size() <= text_size, "an item is never longer than the text");
      fuzz::require(item.find('\x1a') == std::string::npos, "no item holds a Ctrl-Z");
      if (reader) {
        fuzz::require(item.size() <= common::kMaxReaderItem, "a reader item fits 32767 bytes");
        fuzz::require(item.find('\0') == std::string::npos, "a reader item holds no NUL");
      }
      result.items.push_back(std::move(item));
      result.ended.push_back(input.at_end());
    }
  } catch (const common::RunError& e) {
    result.error = e.number;
  }
  fuzz::require(result.error == common::kInputPastEnd ||
                    (reader && result.error == common::kIllegalFunctionCall),
                "reading ends in 62, or 5 for an overlong reader item");
  if (result.error == common::kInputPastEnd) fuzz::require(input.at_end(), "62 only at the end");
  return result;
}

Cut by_reader(common::TextInput& input, common::Dialect dialect, std::size_t text_size,
              bool onto_one) {
  common::ItemReader items(input, dialect);
  return cut(input, dialect, text_size, onto_one,
             [&](std::string& text) { items.append_next(text); });
}

Cut by_plain_rules(common::TextInput& input, common::Dialect dialect, std::size_t text_size) {
  return cut(input, dialect, text_size, false,
             [&](std::string& text) { common::reference::append_next_item(input, dialect, text); });
}

// The message reader's lines, as the reader makes them: append_lines() as
// far as it goes, each item it leaves read by append_next(), and the lines
// of the plain rules' items must be the same bytes, failure and all.
struct Lines {
  std::string bytes;
  int error = 0;
  bool operator==(const Lines&) const = default;
};

// The lines have room for the longest item after a full block, or for
// little more than a block, so that a long item is left to append_next().
Lines by_lines(common::TextInput& input, bool roomy) {
  constexpr std::size_t kBlock = 64;  // small, so that a full block ends many calls
  common::ItemReader items(input, common::Dialect::message_reader);
  Lines lines;
  const std::size_t room = roomy ? kBlock + common::kMaxReaderItem + 2 : 2 * kBlock;
  std::string block(room, '\0');
  try {
    for (;;) {
      char* const out =
          items.append_lines(block.data(), block.data() + kBlock, block.data() + room);
      const auto n = static_cast<std::size_t>(out - block.data());
      fuzz::require(n <= room, "the lines stay in their room");
      lines.bytes.append(block.data(), n);
      if (n < kBlock) lines.bytes += items.next() + "\r\n";
    }
  } catch (const common::RunError& e) {
    lines.error = e.number;
  }
  return lines;
}

Lines as_lines(const Cut& cut) {
  Lines lines;
  for (const std::string& item : cut.items) lines.bytes += item + "\r\n";
  lines.error = cut.error;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool onto_one = (data[0] & 1) != 0;
  const bool repeated = (data[0] & 2) != 0;
  const bool from_file = (data[0] & 4) != 0;
  const std::size_t read_size = (data[0] >> 3) + 1;
  std::string text(fuzz::text_of(data + 1, size - 1));
  if (repeated && !text.empty()) {
    // The first half over and over, then the second half after it: a long
    // item, and how it ends.
    std::string run = text.substr(0, (text.size() + 1) / 2);
    const std::string rest = text.substr(run.size());
    const std::size_t length = kRepeatedBytes + text.size() % 16;
    while (run.size() < length) run += run;
    run.resize(length);
    text = run + rest;
  }

  std::vector<Cut> plain;
  for (const common::Dialect dialect :
       {common::Dialect::list_builder, common::Dialect::message_reader}) {
    common::TextInput plain_input(text);
    plain.push_back(by_plain_rules(plain_input, dialect, text.size()));
    common::TextInput memory(text);
    fuzz::require(by_reader(memory, dialect, text.size(), onto_one) == plain.back(),
                  "the reader gives what the plain rules give");
  }
  {
    common::TextInput memory(text);
    fuzz::require(by_lines(memory, onto_one) == as_lines(plain.back()),
                  "the reader's lines are the plain rules' items");
  }
  if (!from_file) return 0;

  dos::MemoryMachine machine;
  machine.fs.add_file("/c/text.txt", text);
  machine.run([&](dos::Dos& dos) {
    std::size_t k = 0;
    for (const common::Dialect dialect :
         {common::Dialect::list_builder, common::Dialect::message_reader}) {
      dos::File file = dos.open("text.txt", dos::OpenMode::read);
      common::TextInput input(file, read_size);
      fuzz::require(by_reader(input, dialect, text.size(), onto_one) == plain[k++],
                    "a file gives the items of the plain rules, wherever a read ends");
    }
    dos::File file = dos.open("text.txt", dos::OpenMode::read);
    common::TextInput input(file, read_size);
    fuzz::require(by_lines(input, onto_one) == as_lines(plain.back()),
                  "a file gives the reader's lines, wherever a read ends");
  });
  return 0;
}

// The input item rules of both programs over any bytes. The first byte picks
// the dialect (bit 0), whether the text is repeated to 40000 bytes (bit 1,
// for the longest items), whether it is read again from a file (bit 2) and
// how many bytes, 1 to 32, each read of that file takes (bits 3-7), so that
// refills fall inside the text, between a CR and its LF too; the rest is the
// text.
//
// Every text ends in a failure (62 at the end, or 5 for the message reader's
// overlong item), after at most one item per byte and one more; no item
// holds more bytes than the text, none holds a Ctrl-Z, and a message reader
// item holds no NUL and fits 32767 bytes. A file read through its buffer
// gives the same items as the text in memory, wherever a read ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/item_reader.h"
#include "common/run_error.h"
#include "dos/fake_host.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kRepeatedBytes = 40'000;

struct Cut {
  std::vector<std::string> items;
  int error = 0;
  bool operator==(const Cut&) const = default;
};

Cut cut(common::TextInput& input, common::Dialect dialect, std::size_t text_size) {
  const bool reader = dialect == common::Dialect::message_reader;
  common::ItemReader items(input, dialect);
  Cut result;
  try {
    for (;;) {
      std::string item;
      items.next(item);
      fuzz::require(result.items.size() <= text_size, "at most one item per byte and one more");
      fuzz::require(item.size() <= text_size, "an item is never longer than the text");
      fuzz::require(item.find('\x1a') == std::string::npos, "no item holds a Ctrl-Z");
      if (reader) {
        fuzz::require(item.size() <= common::kMaxReaderItem, "a reader item fits 32767 bytes");
        fuzz::require(item.find('\0') == std::string::npos, "a reader item holds no NUL");
      }
      result.items.push_back(std::move(item));
    }
  } catch (const common::RunError& e) {
    result.error = e.number;
  }
  fuzz::require(result.error == common::kInputPastEnd ||
                    (reader && result.error == common::kIllegalFunctionCall),
                "reading ends in 62, or 5 for an overlong reader item");
  if (result.error == common::kInputPastEnd) fuzz::require(items.at_end(), "62 only at the end");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const common::Dialect dialect =
      (data[0] & 1) != 0 ? common::Dialect::message_reader : common::Dialect::list_builder;
  const bool repeated = (data[0] & 2) != 0;
  const bool from_file = (data[0] & 4) != 0;
  const std::size_t read_size = (data[0] >> 3) + 1;
  std::string text(fuzz::text_of(data + 1, size - 1));
  if (repeated && !text.empty()) {
    while (text.size() < kRepeatedBytes) text += text;
  }

  common::TextInput memory(text);
  const Cut in_memory = cut(memory, dialect, text.size());
  if (!from_file) return 0;

  dos::MemoryMachine machine;
  machine.fs.add_file("/c/text.txt", text);
  machine.run([&](dos::Dos& dos) {
    dos::File file = dos.open("text.txt", dos::OpenMode::read);
    common::TextInput input(file, read_size);
    fuzz::require(cut(input, dialect, text.size()) == in_memory,
                  "a file gives the items of the text");
  });
  return 0;
}

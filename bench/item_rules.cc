// Reads one message text with the message reader's item rules the way the
// reader runs them, for callgrind: every item on a line of its own (the item
// and CR LF) in an output block as large as the reader's, emptied when full.
// The instructions spent inside bench::read_items, divided by the message's
// bytes, are the cost of the rules per input byte. The driver runs
//   valgrind --tool=callgrind --collect-atstart=no
//            --toggle-collect='bench::read_items*' bench_item_rules 3145728 [SHAPE]
// SHAPE: text (the default), no-commas, commas-58, commas-28 or quoted.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bench/sample_text.h"
#include "common/item_reader.h"
#include "common/text_file.h"
#include "dos/buffer_sizes.h"

namespace bench {

constexpr std::size_t kBlockSize = dos::kReaderBlockBytes;

struct Tally {
  std::size_t slow_items = 0;  // items the lines left to the whole rules
  std::size_t bytes = 0;       // the lines' bytes
};

// Kept out of line so that callgrind can count it and nothing else.
[[gnu::noinline]] Tally read_items(common::TextInput& input, char* const block) {
  common::ItemReader reader(input, common::Dialect::message_reader);
  Tally tally;
  std::string item;
  char* const full = block + kBlockSize;
  char* out = block;
  while (!reader.at_end()) {
    out = reader.append_lines(out, full, full + common::kMaxReaderItem + 2);
    if (out < full) {
      if (reader.at_end()) break;
      reader.next(item);
      ++tally.slow_items;
      if (!item.empty()) std::memcpy(out, item.data(), item.size());
      out += item.size();
      *out++ = '\r';
      *out++ = '\n';
    }
    if (out >= full) {
      tally.bytes += static_cast<std::size_t>(out - block);
      out = block;
    }
  }
  tally.bytes += static_cast<std::size_t>(out - block);
  return tally;
}

}  // namespace bench

int main(int argc, char** argv) {
  const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3u << 20;
  const std::string_view name = argc > 2 ? argv[2] : "text";
  bench::Shape shape = bench::Shape::text;
  if (name == "no-commas") shape = bench::Shape::no_commas;
  if (name == "commas-58") shape = bench::Shape::commas_58;
  if (name == "commas-28") shape = bench::Shape::commas_28;
  if (name == "quoted") shape = bench::Shape::quoted;
  const std::string text = bench::shaped_message(bytes, shape);
  common::TextInput input(text);
  const auto block = std::make_unique<char[]>(bench::kBlockSize + common::kMaxReaderItem + 2);
  const bench::Tally tally = bench::read_items(input, block.get());
  std::printf("%zu bytes, %zu bytes of lines, %zu items by the whole rules\n", text.size(),
              tally.bytes, tally.slow_items);
  return 0;
}

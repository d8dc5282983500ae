// Reads one message text with the message reader's item rules, for
// callgrind: the instructions spent inside bench::read_items, divided by the
// message's bytes, are the cost of the rules per input byte. The driver runs
//   valgrind --tool=callgrind --collect-atstart=no
//            --toggle-collect='bench::read_items*' bench_item_rules 3145728

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/sample_text.h"
#include "common/item_reader.h"
#include "common/text_file.h"

namespace bench {

struct Tally {
  std::size_t items = 0;
  std::size_t bytes = 0;
};

// Kept out of line so that callgrind can count it and nothing else.
[[gnu::noinline]] Tally read_items(common::TextInput& input) {
  common::ItemReader reader(input, common::Dialect::message_reader);
  Tally tally;
  std::string item;
  while (!reader.at_end()) {
    reader.next(item);
    ++tally.items;
    tally.bytes += item.size();
  }
  return tally;
}

}  // namespace bench

int main(int argc, char** argv) {
  const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3u << 20;
  const std::string text = bench::sample_message(bytes);
  common::TextInput input(text);
  const bench::Tally tally = bench::read_items(input);
  std::printf("%zu bytes, %zu items, %zu item bytes\n", text.size(), tally.items, tally.bytes);
  return 0;
}

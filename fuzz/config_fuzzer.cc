// The configuration reader over any bytes as C:\pkt_bx.cfg (the first byte
// picks the dialect). It either gives the three values or fails with 62
// (fewer than twelve items) or, in the message reader, 5 (an item too long);
// the file is closed either way, the directories hold no lower-case letter,
// and the message reader leaves the menu limit 0.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config.h"
#include "common/run_error.h"
#include "dos/fake_host.h"
#include "fuzz/fuzz_check.h"

namespace {

bool has_lower_case(const std::string& text) {
  return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool reader = (data[0] & 1) != 0;
  const common::Dialect dialect =
      reader ? common::Dialect::message_reader : common::Dialect::list_builder;

  dos::MemoryMachine machine;
  machine.fs.add_file("/c/pkt_bx.cfg", std::string(fuzz::text_of(data + 1, size - 1)));
  machine.run([&](dos::Dos& dos) {
    try {
      const common::Config config = common::read_config(dos, dialect);
      fuzz::require(
          !has_lower_case(config.mailbox_directory) && !has_lower_case(config.output_directory),
          "the directories are upper-cased");
      if (reader) fuzz::require(config.menu_limit == 0, "the reader has no menu limit");
    } catch (const common::RunError& e) {
      fuzz::require(
          e.number == common::kInputPastEnd || (reader && e.number == common::kIllegalFunctionCall),
          "only 62, or 5 for an overlong reader item");
    }
  });
  fuzz::require(machine.fs.open_files() == 0, "the file is closed");
  return 0;
}

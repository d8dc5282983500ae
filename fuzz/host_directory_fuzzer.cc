// The host message directory reader and the menu file writer over any
// pkthost.dms. The first byte picks the menu limit, the next three the base
// number (and whether the records are repeated); the rest is the directory
// file in C:\. One or two records are 5; anything else gives a menu file:
// whole records only, up to 255; numbers that never fall and step by 0 to
// 255 (while a float holds every whole number); cleaned texts of 80 bytes;
// and a file framed by the prompts, with no more lines than the window holds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "common/run_error.h"
#include "dos/fake_host.h"
#include "fuzz/fuzz_check.h"
#include "list/host_directory.h"
#include "list/menu_file.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSpecialLimits[] = {-kInf, -3,    0,    2.5f,
                                    20,    1e30f, kInf, std::numeric_limits<float>::quiet_NaN()};

constexpr std::string_view kHead = "Maak Uw keuze met //lees nummer (maximaal 5 stuks!)\r\n\r\n";
constexpr std::string_view kTail =
    "\r\nMaak Uw keuze met //lees nummer (maximaal 5 stuks!)\r\nPKT_BX>\r\n";
// A summary line: a number text of at most 14 bytes, the four fields and
// the blanks between them, CR LF.
constexpr std::size_t kLongestLine = 14 + 66 + 2;
constexpr std::size_t kRepeatedBytes = 40'000;

void check_directory(const list::HostDirectory& d, std::size_t file_size) {
  const float whole = std::floor(static_cast<float>(std::min(file_size, list::kMaxDirectoryBytes)) /
                                 list::kRecordBytes);
  fuzz::require(d.record_count == whole, "the record count counts whole records, at most 255");
  for (float c = 1; c <= d.last_listed; c += 1) {
    const std::string_view text = d.text(c);
    fuzz::require(text.size() == list::kRecordTextLength, "a listed text has 80 bytes");
    for (const char ch : text) {
      const auto code = static_cast<unsigned char>(ch);
      fuzz::require(code >= 32 || code == 13 || code == 10, "a listed text is cleaned");
    }
    if (c > 1) {
      const float step = d.number(c) - d.number(c - 1);
      fuzz::require(step >= 0, "numbers never fall");
      // Beyond 2^24 a float holds no longer every whole number.
      if (d.number(c) <= 16'777'216) fuzz::require(step <= 255, "numbers step by 0 to 255");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const float limit =
      (data[0] & 0x80) != 0 ? kSpecialLimits[data[0] & 7] : static_cast<float>(data[0]);
  // Bases beyond 2^24 lose whole numbers to float rounding, as in the program.
  const float base = static_cast<float>(data[1] | data[2] << 8) * ((data[3] & 1) != 0 ? 1000 : 1);
  // Bit 1 of the fourth byte repeats the records past the 255 that are read.
  std::string file(fuzz::text_of(data + 4, size - 4));
  if ((data[3] & 2) != 0 && !file.empty()) {
    while (file.size() < kRepeatedBytes) file += file;
  }

  dos::MemoryMachine machine;
  machine.fs.add_folder("/c/OUT");
  machine.fs.add_file("/c/pkthost.dms", file);
  int error = 0;
  list::HostDirectory directory;
  machine.run([&](dos::Dos& dos) {
    try {
      directory = list::read_host_directory(dos, base, limit);
      list::write_menu_file(dos, "C:\\OUT", directory);
    } catch (const common::RunError& e) {
      error = e.number;
    }
  });
  fuzz::require(machine.fs.open_files() == 0, "every file is closed");
  const std::size_t records = std::min(file.size(), list::kMaxDirectoryBytes) / 128;
  if (records == 1 || records == 2) {
    fuzz::require(error == common::kIllegalFunctionCall, "one or two records are 5");
    return 0;
  }
  fuzz::require(error == 0, "a directory of 0 or 3 to 255 records lists");
  check_directory(directory, file.size());

  const auto menu = machine.fs.content("/c/OUT/pkthost.txt");
  fuzz::require(menu.has_value(), "the menu file is written");
  fuzz::require(menu->starts_with(kHead) && menu->ends_with(kTail), "the menu file is framed");
  const float lowest = std::max(1.0f, directory.last_listed - directory.menu_limit);
  const float window =
      directory.last_listed >= lowest ? std::floor(directory.last_listed - lowest) + 1 : 0;
  fuzz::require(
      menu->size() <= kHead.size() + kTail.size() + static_cast<std::size_t>(window) * kLongestLine,
      "no more lines than the window holds");
  return 0;
}

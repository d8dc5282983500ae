// The interpreter's dir: its listing writer over any entries, and its
// command line (pattern, switches, redirection) over a small box. The first
// byte picks which.
//
// Writer: entries decoded from the bytes. Thousands separators come every
// three digits from the right; the date is a real MM-DD-YY day (the one the
// C++ calendar gives) and the time six columns; an entry line has its name
// and extension in columns 1-8 and 10-12 and is 43 columns long while the
// size fits its field; the listing has one line per entry between header
// and totals; name order is a stable sort.
//
// Command line: "/C " and the rest, run by the interpreter on a box with a
// mail store. It never throws, leaves no file open, writes a bounded amount
// and leaves a session that still saves and loads.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "command/interpreter.h"
#include "command/listing.h"
#include "dos/fake_host.h"
#include "fuzz/fuzz_check.h"

namespace {

// Takes bytes from the front of the input; zeros once it is used up.
class Bytes {
 public:
  explicit Bytes(std::string_view text) : text_(text) {}
  std::uint8_t byte() {
    if (text_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(text_.front());
    text_.remove_prefix(1);
    return b;
  }
  std::uint64_t word() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  // Characters of an upper-cased 8.3 name, as DOS reports them.
  std::string name_chars(std::size_t n) {
    static constexpr std::string_view kAllowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = byte();
      out += b >= 0x80 ? static_cast<char>(b) : kAllowed[b % kAllowed.size()];
    }
    return out;
  }
  bool empty() const { return text_.empty(); }

 private:
  std::string_view text_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    fuzz::require(end != std::string::npos, "every line ends with CR LF");
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void check_separators(std::uint64_t value) {
  const std::string text = command::with_separators(value);
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool comma_here = i > 0 && (text.size() - i) % 4 == 0;
    fuzz::require((text[i] == ',') == comma_here, "a separator every three digits");
    if (!comma_here) digits += text[i];
  }
  fuzz::require(digits == std::to_string(value), "the digits stay");
}

void check_date_and_time(std::int64_t mtime) {
  const std::string date = command::listing_date(mtime);
  const std::string time = command::listing_time(mtime);
  fuzz::require(date.size() == 8 && date[2] == '-' && date[5] == '-', "MM-DD-YY");
  fuzz::require(time.size() == 6 && time[2] == ':' && (time[5] == 'a' || time[5] == 'p'),
                "a six-column time");
  const std::int64_t day = mtime >= 0 ? mtime / 86400 : -((-(mtime + 1)) / 86400) - 1;
  // The C++ calendar covers years -32767 to 32767.
  if (day > -11'000'000 && day < 11'000'000) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{day}}};
    const int y = ((static_cast<int>(ymd.year()) % 100) + 100) % 100;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02u-%02u-%02d", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), y);
    fuzz::require(date == expected, "the date is the calendar's");
    const std::int64_t second = mtime - day * 86400;
    const int hour = static_cast<int>(second / 3600);
    const int minute = static_cast<int>(second / 60 % 60);
    std::snprintf(expected, sizeof expected, "%2d:%02d%c", hour % 12 == 0 ? 12 : hour % 12, minute,
                  hour < 12 ? 'a' : 'p');
    fuzz::require(time == expected, "the time is the clock's");
  }
}

void check_writer(Bytes bytes) {
  std::vector<dos::FoundEntry> entries;
  const std::size_t count = bytes.byte() % 12;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t flags = bytes.byte();
    const std::string name = bytes.name_chars(1 + (flags >> 1 & 7));
    dos::FoundEntry entry(name, bytes.name_chars(flags >> 4 & 3), (flags & 1) != 0);
    entry.size = bytes.word();
    if ((flags & 0x40) != 0) entry.size %= 100'000'000'000;
    entry.mtime = static_cast<std::int64_t>(bytes.word());
    entries.push_back(entry);
  }
  for (const dos::FoundEntry& entry : entries) {
    check_separators(entry.size);
    check_date_and_time(entry.mtime);
    const std::string line = command::entry_line(entry);
    std::string head(entry.name);
    head.resize(8, ' ');
    head += ' ';
    head += entry.ext;
    head.resize(12, ' ');
    fuzz::require(line.starts_with(head), "name and extension in their columns");
    if (entry.directory || entry.size < 100'000'000'000) {
      fuzz::require(line.size() == 43, "an entry line is 43 columns");
    }
  }

  command::ListingHeader header;
  header.serial = "1A2B-3C4D";
  header.directory = "C:\\BOX\\MAIL";
  header.bytes_free = bytes.word();
  const std::vector<std::string> full = lines_of(command::full_listing(header, entries));
  fuzz::require(full.size() == (entries.empty() ? 6 : 7 + entries.size()),
                "header, one line per entry, totals");
  const std::vector<std::string> bare = lines_of(command::bare_listing(entries));
  fuzz::require(bare.size() == std::max<std::size_t>(entries.size(), 1), "one bare line per entry");

  std::vector<dos::FoundEntry> sorted = entries;
  command::sort_by_name(sorted);
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(entries[a].name, entries[a].ext) < std::tie(entries[b].name, entries[b].ext);
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const dos::FoundEntry& want = entries[order[i]];
    fuzz::require(sorted[i].name == want.name && sorted[i].ext == want.ext &&
                      sorted[i].size == want.size && sorted[i].mtime == want.mtime,
                  "name order is a stable sort");
  }
}

void check_command(std::string_view command) {
  dos::MemoryMachine machine;
  for (const char* name : {"00001200.MES", "00001201.MES", "00001282.mes", "readme", "a.b"}) {
    machine.fs.add_file(std::string("/c/BOX/MAIL/") + name, "From x\r\n", 1'000'000'000);
  }
  machine.fs.add_file("/c/BOX/MAIL/long name.text", "x");
  machine.fs.add_folder("/c/BOX/MAIL/OLD");
  machine.fs.add_file("/c/BOX/pkt_bx.cfg", "cfg");
  machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
  machine.run(command::run, {"/C " + std::string(command)});
  fuzz::require(machine.fs.open_files() == 0, "no file is left open");
  fuzz::require(machine.console.out.size() < 64 * 1024, "the console output is bounded");
  for (const std::string& path : machine.fs.paths()) {
    const auto content = machine.fs.content(path);
    fuzz::require(!content || content->size() < 64 * 1024, "a written file is bounded");
  }
  const dos::Session after = machine.session();
  fuzz::require(dos::parse_session(dos::format_session(after), "s") == after,
                "the session still saves and loads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      check_writer(Bytes(rest));
      break;
    case 1:
      check_command("dir " + std::string(rest));
      break;
    default:
      check_command(rest);
  }
  return 0;
}

#include "list/host_directory.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/dos_calls.h"
#include "common/run_error.h"
#include "common/text.h"

namespace list {
namespace {

constexpr const char* kDirectoryFile = "pkthost.dms";

std::size_t index(float position) { return static_cast<std::size_t>(std::lround(position)); }

// The third character's code; a text too short to have one is 5.
float number_byte(std::string_view text) {
  if (text.size() < 3) common::raise(common::kIllegalFunctionCall);
  return static_cast<unsigned char>(text[2]);
}

// Every record but the last one gets its text; with no records, none does.
void cut(HostDirectory& directory) {
  const std::size_t size = directory.buffer.size();
  float start = 1;
  for (float n = 1; n < directory.record_count; n += 1) {
    const std::size_t from = std::min(static_cast<std::size_t>(start) - 1, size);
    directory.texts[index(n)] = {
        static_cast<std::uint16_t>(from),
        static_cast<std::uint16_t>(std::min(kRecordTextLength, size - from))};
    start += kRecordBytes;
  }
}

// A smaller number byte than the one before means the low 8 bits wrapped,
// so every step is 0 to 255. With one or two records the first number byte
// read belongs to an uncut, empty text, which raises and ends the loop; from
// three records on the loop ends at the last listed position.
void number(float base, HostDirectory& directory) {
  if (directory.record_count == 0) return;
  directory.numbers[1] = base;
  for (float n = 1; n != directory.last_listed; n += 1) {
    const float a = number_byte(directory.text(n));
    float b = number_byte(directory.text(n + 1));
    if (a > b) b += 256;
    directory.numbers[index(n + 1)] = directory.numbers[index(n)] + (b - a);
  }
}

void clean(HostDirectory& directory) {
  for (float c = directory.last_listed; c >= 1; c -= 1) {
    const TextSpan span = directory.texts[index(c)];
    clean_record_text(directory.buffer.data() + span.start, span.length);
  }
}

}  // namespace

// CR and LF are the host's own and stay.
void clean_record_text(char* text, std::size_t length) {
  // Every byte stored, changed or not, so that the compiler can take many
  // at a time: a directory is 20,000 bytes of them.
  for (std::size_t i = 0; i < length; ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    text[i] = code < 32 && code != 13 && code != 10 ? ' ' : text[i];
  }
}

std::string_view HostDirectory::text(float position) const {
  const TextSpan span = texts[index(position)];
  return std::string_view(buffer).substr(span.start, span.length);
}

float HostDirectory::number(float position) const { return numbers[index(position)]; }

HostDirectory build_host_directory(std::string directory_text, float base, float menu_limit) {
  HostDirectory directory;
  if (directory_text.size() > kMaxDirectoryBytes) directory_text.resize(kMaxDirectoryBytes);
  directory.buffer = std::move(directory_text);
  const float length = static_cast<float>(directory.buffer.size());
  directory.record_count = std::floor(length / kRecordBytes);
  directory.last_listed = directory.record_count - 2;
  directory.menu_limit = menu_limit;
  if (directory.record_count < directory.menu_limit) directory.menu_limit = directory.record_count;
  cut(directory);
  number(base, directory);
  clean(directory);
  return directory;
}

HostDirectory read_host_directory(dos::Dos& dos, float base, float menu_limit) {
  std::string directory_text;
  {
    dos::File file = common::open_file(dos, kDirectoryFile, dos::OpenMode::read_write);
    common::numbered([&] {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(file.length(), kMaxDirectoryBytes));
      directory_text.resize(length);
      directory_text.resize(file.read(directory_text.data(), length));
    });
    file.close();
  }
  return build_host_directory(std::move(directory_text), base, menu_limit);
}

}  // namespace list

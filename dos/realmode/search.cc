#include "dos/realmode/search.h"

#include <cstdint>
#include <string_view>

#include "dos/error.h"
#include "dos/realmode/bios.h"
#include "dos/trap.h"

namespace realmode {

namespace {

constexpr std::uint8_t kDirectory = 0x10;
constexpr int kNoMoreFiles = 18;

std::uint32_t offset_of(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Seconds from 1970 of a DOS date and time, local as they are.
std::int64_t seconds_of(std::uint16_t date, std::uint16_t time) {
  const std::int64_t year = 1980 + (date >> 9);
  const std::int64_t month = (date >> 5) & 15;
  const std::int64_t day = date & 31;
  // Days from the civil date, with March as the first month of a year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = y / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146'097 + doe - 719'468;
  return days * 86'400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
}

}  // namespace

bool Search::next(dos::FoundEntry& entry) {
  while (!ended_) {
    // Set every time: whatever ran since may have moved it.
    Registers dta;
    dta.ax = 0x1A00;
    dta.dx = offset_of(&record_);
    dos_call(dta);
    Registers r;
    if (!started_) {
      r.ax = 0x4E00;
      r.cx = kDirectory;
      r.dx = offset_of(pattern_.c_str());
      started_ = true;
    } else {
      r.ax = 0x4F00;
    }
    if (dos_call(r)) {
      ended_ = true;
      const int code = static_cast<int>(r.ax & 0xFFFF);
      // No match, or no more: the folder is there.
      if (code != dos::kFileNotFound && code != kNoMoreFiles) dos::refuse(code);
      return false;
    }
    const std::string_view name(record_.name);
    if (name.front() == '.') continue;
    const std::size_t dot = name.find('.');
    entry.name = dos::ShortText<8>(name.substr(0, dot));
    entry.ext = dos::ShortText<3>(dot == std::string_view::npos ? std::string_view()
                                                                : name.substr(dot + 1));
    entry.directory = (record_.attribute & kDirectory) != 0;
    entry.size = record_.size;
    entry.mtime = seconds_of(record_.date, record_.time);
    entry.order = 0;
    return true;
  }
  return false;
}

}  // namespace realmode

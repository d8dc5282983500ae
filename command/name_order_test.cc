#include "command/name_order.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/listing.h"

namespace command {
namespace {

// A folder as a search finds it; the sizes tell entries of one name apart.
std::vector<dos::FoundEntry> folder(const std::vector<std::string>& names) {
  std::vector<dos::FoundEntry> entries;
  for (const std::string& file : names) {
    const std::size_t dot = file.find('.');
    entries.push_back({file.substr(0, dot), dot == std::string::npos ? "" : file.substr(dot + 1),
                       false, entries.size()});
  }
  return entries;
}

std::vector<std::string> seen(const std::vector<dos::FoundEntry>& entries) {
  std::vector<std::string> out;
  for (const dos::FoundEntry& e : entries)
    out.push_back(e.file_name() + "#" + std::to_string(e.size));
  return out;
}

// Whatever the room, the passes give out every entry once, in the order a
// sort of all of them gives, and never hold more than the room.
TEST(InNameOrder, GivesTheSortedOrderWithAnyRoom) {
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back(std::to_string(i * 7919 % 1000) + ".MES");
  const std::vector<std::vector<std::string>> folders = {
      {},
      {"ONE.MES"},
      {"B.A", "AB", "A.Z", "A.B", "\x80", "A", "ABCDEFGH.X", "ABCDEFG.ZZZ", "ABCDEFGH"},
      // Names that tie: each run ends in the middle of them at some room.
      {"B", "A", "B", "A", "A", "C", "B", "A", "B", "B", "A"},
      many,
  };
  for (const std::vector<std::string>& names : folders) {
    const std::vector<dos::FoundEntry> entries = folder(names);
    std::vector<dos::FoundEntry> sorted = entries;
    sort_by_name(sorted);
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                   std::size_t{7}, entries.size(), entries.size() + 1}) {
      std::size_t passes = 0;
      std::size_t handed_on = 0;
      const FolderSearch search = [&](const EntrySink& sink) {
        ++passes;
        handed_on = 0;
        for (const dos::FoundEntry& entry : entries) sink(entry);
      };
      std::vector<dos::FoundEntry> out;
      in_name_order(search, room, [&](const dos::FoundEntry& entry) {
        out.push_back(entry);
        EXPECT_LE(++handed_on, room == 0 ? 1 : room) << "given out in one pass";
      });
      EXPECT_EQ(seen(out), seen(sorted)) << names.size() << " entries, room " << room;
      const std::size_t per_pass = room == 0 ? 1 : room;
      EXPECT_EQ(passes, entries.empty() ? 1 : (entries.size() + per_pass - 1) / per_pass)
          << names.size() << " entries, room " << room;
    }
  }
}

}  // namespace
}  // namespace command

/*
 * Checks that a FoundEntry holds a name and extension of full length and refuses what does not
 * fit, and that short texts compare by their unsigned bytes.
 */
#include "dos/found_entry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dos {
namespace {

using namespace std::string_view_literals;

TEST(FoundEntry, HoldsOnlyWhatDosReports) {
  const FoundEntry full("ABCDEFGH", "MES", false, 7, 9);
  EXPECT_EQ(full.name, "ABCDEFGH");
  EXPECT_EQ(full.ext, "MES");
  EXPECT_EQ(full.file_name(), "ABCDEFGH.MES");
  EXPECT_EQ(FoundEntry("SUB", "", true).file_name(), "SUB");
  // Read as the strings they were.
  EXPECT_EQ(full.name + "." + full.ext, "ABCDEFGH.MES");
  EXPECT_EQ(full.ext.size(), 3u);
  EXPECT_TRUE(FoundEntry("A", "").ext.empty());

  EXPECT_THROW(FoundEntry("ABCDEFGHI", ""), std::length_error);
  EXPECT_THROW(FoundEntry("A", "MESS"), std::length_error);
  // The sv suffix keeps the NUL inside the text; a plain literal would end there and be accepted
  // as "A".
  EXPECT_THROW(FoundEntry("A\0B"sv, ""), std::length_error);
  EXPECT_THROW(FoundEntry("A", "\0"sv), std::length_error);
}

// Short texts order as their bytes do, unsigned, a shorter one first.
TEST(FoundEntry, NamesOrderAsTheirBytes) {
  const std::vector<std::string_view> ascending = {"",  "A", "AB",   "ABCDEFGH", "B",   "Z",
                                                   "_", "a", "\x7F", "\x80",     "\xFF"};
  // Tries each pair both ways round. "\x7F" before "\x80" shows that bytes compare unsigned, since
  // as a signed char 0x80 is negative and would come first.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const ShortText<8> a(ascending[i]);
      const ShortText<8> b(ascending[j]);
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace dos

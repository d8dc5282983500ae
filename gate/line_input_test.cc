/*
 * Runs LineInput over a table of byte pieces and the lines they must give. The cases cover the
 * kinds of line end, also split between pieces, the bytes that are dropped or passed, and the
 * length limit.
 */
#include "gate/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gate {
namespace {

// One LineInput takes all the pieces and is emptied after each, so a case also shows that next()
// gives nothing while a line is unfinished.
std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
  LineInput input;
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    input.add(piece);
    while (auto line = input.next()) lines.push_back(*line);
  }
  return lines;
}

struct Case {
  std::string name;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
};

TEST(LineInput, CutsLinesAtEveryKindOfLineEnd) {
  using std::string_literals::operator""s;
  // Texts with a NUL need the s suffix, as a plain literal would end there. In "\r\r\n\n" the
  // first LF belongs to the second CR, which leaves three ends. Of 200 x and 200 y, the limit of
  // 255 keeps 55 y.
  const Case cases[] = {
      {"CR", {"a\rb\r"}, {"a", "b"}},
      {"LF", {"a\nb\n"}, {"a", "b"}},
      {"CR LF", {"a\r\nb\r\n"}, {"a", "b"}},
      {"CR NUL", {"a\r\0b\r\0"s}, {"a", "b"}},
      {"CR LF split", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
      {"LF CR is two ends", {"a\n\rb\r"}, {"a", "", "b"}},
      {"empty lines", {"\r\r\n\n"}, {"", "", ""}},
      {"NUL dropped", {"1\0002\0\r"s}, {"12"}},
      {"no end yet", {"abc"}, {}},
      {"high bytes pass", {"\x80\xFF\xE9\r"}, {"\x80\xFF\xE9"}},
      {"tabs and controls pass", {"a\tb\x1B\r"}, {"a\tb\x1B"}},
      {"long line cut",
       {std::string(1000, 'x') + "\rnext\r"},
       {std::string(kLongestLine, 'x'), "next"}},
      {"long line cut across pieces",
       {std::string(200, 'x'), std::string(200, 'y') + "\r"},
       {std::string(200, 'x') + std::string(kLongestLine - 200, 'y')}},
      {"exactly the longest",
       {std::string(kLongestLine, 'z') + "\r"},
       {std::string(kLongestLine, 'z')}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.pieces), c.lines) << c.name;
}

}  // namespace
}  // namespace gate

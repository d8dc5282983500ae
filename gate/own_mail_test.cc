/*
 * Checks the gate's menu lines and its two lists against a box view filled by hand. Records come
 * from the store's own maker, so their fields stand where the code looks for them. A message
 * counts as there when its number is in the view's set of files.
 */
#include "gate/own_mail.h"

#include <gtest/gtest.h>

#include <string>

#include "list/menu_file.h"
#include "store/record.h"

namespace gate {
namespace {

store::Entry entry(unsigned long number, bool is_private, const std::string& from,
                   const std::string& to) {
  return {number, store::make_record({is_private, from, to, "081226", "Persoonlijk"}, number)};
}

TEST(OwnMail, AMenuLineIsMbxlistsAndAPrivateOneIsMarked) {
  const store::Entry open_letter = entry(1201, false, "PE1XYZ", "ALL");
  EXPECT_EQ(menu_line(open_letter),
            list::summary_line(std::string_view(open_letter.record).substr(0, 80), 1201));
  // The number text is " 1204": the search for a blank starts at 1, past the leading one, and
  // stops at 5, so the P lands at 5 + 2 = 7.
  EXPECT_EQ(menu_line(entry(1204, true, "PA3ABC", "PE1XYZ")),
            " 1204  P  PA3ABC   PE1XYZ       081226    Persoonlijk                  ");
  // A control byte in a field is a blank, as in the menu.
  store::Entry tabbed = entry(7, false, "PA3ABC", "ALL");
  tabbed.record[40] = '\t';
  EXPECT_EQ(menu_line(tabbed).find('\t'), std::string::npos);
}

TEST(OwnMail, ListsTheCallersOwnAndWhatIsNewHighestFirst) {
  BoxView view;
  view.entries = {entry(1200, false, "PA3ABC", "ALL"),    entry(1201, false, "PE1XYZ", "ALL"),
                  entry(1204, true, "PA3ABC", "PE1XYZ"),  entry(1205, true, "PA3ABC", "PD0QRS"),
                  entry(1206, false, "PD0QRS", "PE1XYZ"), entry(1207, false, "PD0QRS", "ALL")};
  view.files = {1200, 1201, 1204, 1205, 1207};  // 1206 has lost its file
  const auto numbers = [](const std::vector<std::string>& lines) {
    std::string out;
    // The first five characters are the number column, so the joined text shows the order too.
    for (const std::string& line : lines) out += line.substr(0, 5);
    return out;
  };
  EXPECT_EQ(numbers(own_lines(view, "PE1XYZ-1")), " 1204 1201");
  EXPECT_EQ(numbers(own_lines(view, "PD0QRS")), " 1207 1205");
  // 1200 is not above itself, and private 1205 is between two others.
  EXPECT_EQ(numbers(new_lines(view, "PE1XYZ", 1200)), " 1207 1204 1201");
  EXPECT_EQ(numbers(new_lines(view, "ON4XY", 1200)), " 1207 1201");
  EXPECT_EQ(numbers(new_lines(view, "PE1XYZ", 1207)), "");
  EXPECT_EQ(view.highest(), 1207u);
  EXPECT_EQ(view.entry(1204)->number, 1204u);
  EXPECT_EQ(view.entry(1203), nullptr);
}

}  // namespace
}  // namespace gate

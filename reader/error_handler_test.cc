/*
 * Checks how the reader turns an error number into one console line, both with output captured as
 * text and with a terminal screen, and how a failed open for reading is renumbered before a
 * message is chosen.
 */
#include "reader/error_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/fake_host.h"

namespace reader {
namespace {

// The handler keeps its texts in an unnamed namespace, so they are repeated here; a change of
// wording must be made in both places.
constexpr std::string_view kNotFound = "PKT_BX> Dit bericht bestaat niet";
constexpr std::string_view kOtherError = "PKT_BX> Wat er nu gebeurt weet ik ook niet";

TEST(ErrorHandler, EveryNumberHasItsMessage) {
  struct Row {
    int number;
    std::string_view message;
  };
  // Just 52 and 53 mean "not found"; zero, negative and other numbers fall through to the general
  // line. 67 does too, because message_for does not renumber.
  const std::vector<Row> rows = {
      {52, kNotFound},    {53, kNotFound},    {100, kOtherError}, {5, kOtherError},
      {7, kOtherError},   {14, kOtherError},  {51, kOtherError},  {54, kOtherError},
      {57, kOtherError},  {61, kOtherError},  {62, kOtherError},  {64, kOtherError},
      {67, kOtherError},  {70, kOtherError},  {71, kOtherError},  {72, kOtherError},
      {75, kOtherError},  {76, kOtherError},  {101, kOtherError}, {0, kOtherError},
      {241, kOtherError}, {-53, kOtherError},
  };
  for (const Row& row : rows) EXPECT_EQ(message_for(row.number), row.message) << row.number;
}

TEST(ErrorHandler, WritesOneConsoleLine) {
  dos::MemoryMachine machine;
  machine.run([](dos::Dos& dos) { handle_failure(dos, 53); });
  EXPECT_EQ(machine.console.out, std::string(kNotFound) + "\r\n");
}

TEST(ErrorHandler, OnTheScreenTheCursorEndsOnTheNextLine) {
  dos::MemoryMachine machine;
  machine.console.terminal = true;
  machine.edit_session([](dos::Session& s) { s.screen.set_cursor(3, 5); });
  machine.run([](dos::Dos& dos) { handle_failure(dos, 62); });
  const dos::Screen screen = machine.session().screen;
  // Columns count from 1 and the string from 0, so column 5 is index 4.
  EXPECT_EQ(screen.row_text(3).substr(4, kOtherError.size()), kOtherError);
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_col(), 1);
  // With a terminal the line goes to the screen and the captured output stays empty.
  EXPECT_EQ(machine.console.out, "");
}

TEST(ErrorHandler, NoFileHandleLeftForReadingIsNotFound) {
  EXPECT_EQ(read_open_number(67), 53);
  // Other numbers pass unchanged, so a missing path (76) keeps the general message.
  for (const int number : {53, 64, 70, 75, 76, 57, 71, 72}) {
    EXPECT_EQ(read_open_number(number), number);
  }
}

}  // namespace
}  // namespace reader

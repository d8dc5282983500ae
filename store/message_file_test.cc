/*
 * Compares the bytes of whole message files, and the matching summaries, with what the header and
 * body rules call for. Body cases use a fixed plain header and look only at what body_part cuts
 * off behind it. The last test goes to both sides of the two size limits.
 */
#include "store/message_file.h"

#include <gtest/gtest.h>

#include "store/failure.h"

namespace store {
namespace {

// The order is day, month, year, hour, minute, so the file says 21-12-26 03:14 and the record
// 211226.
const Stamp kStamp{21, 12, 26, 3, 14};

// The file's lines after the empty line that ends the header.
std::string body_part(const std::string& file) { return file.substr(file.find("\r\n\r\n") + 4); }

TEST(MessageFile, WritesTheHeaderTheProgramsExpect) {
  const Message message{false, "all", " pa3abc ", "Vergadering, vrijdag", "Hallo\n"};
  // The comma in the subject puts the whole header line in quotes, "Subject: " included. The
  // summary below keeps the bare subject, since a record has no such quoting.
  EXPECT_EQ(message_file_text(message, kStamp),
            "To: ALL\r\nFrom: PA3ABC\r\n\"Subject: Vergadering, vrijdag\"\r\n"
            "Date: 21-12-26 03:14\r\n\r\nHallo\r\n");
  const Summary summary = summary_of(message, kStamp);
  EXPECT_EQ(summary.from, "PA3ABC");
  EXPECT_EQ(summary.to, "ALL");
  EXPECT_EQ(summary.date, "211226");
  EXPECT_EQ(summary.subject, "Vergadering, vrijdag");
}

// The 50 letters are cut to 40 and upper-cased, the 100 to 80 with their case kept. The tab inside
// the call stays as a blank, while the escape at its end is trimmed away.
TEST(MessageFile, CutsAndBlanksTheHeaderFields) {
  const Message message{false, std::string(50, 'a'), "PA3\tABC\x1b", std::string(100, 's'), ""};
  const Message clean = cleaned(message);
  EXPECT_EQ(clean.to, std::string(kLongestCall, 'A'));
  EXPECT_EQ(clean.from, "PA3 ABC");
  EXPECT_EQ(clean.subject, std::string(kLongestSubject, 's'));
}

// The cases cover the three kinds of line end, also mixed; empty lines; blanks and tabs at the
// end; and the quoting, which a comma or a leading quote brings on but a quote in the middle does
// not.
TEST(MessageFile, WritesEveryBodyLineSoTheReaderShowsItWhole) {
  const struct {
    const char* body;
    const char* lines;
  } cases[] = {
      {"", ""},
      {"Hallo", "Hallo\r\n"},
      {"een\ntwee\r\ndrie\rvier\n", "een\r\ntwee\r\ndrie\r\nvier\r\n"},
      {"a\n\n\nb\n", "a\r\n\r\n\r\nb\r\n"},
      {"blanks at the end   \t \n", "blanks at the end\r\n"},
      {"   \n", "\r\n"},
      {"Hallo, allemaal\n", "\"Hallo, allemaal\"\r\n"},
      {"Hij zei \"ja\", toen\n", "\"Hij zei 'ja', toen\"\r\n"},
      {"\"Tot ziens\" zei hij\n", "\"'Tot ziens' zei hij\"\r\n"},
      {"  \"ingesprongen\n", "\"  'ingesprongen\"\r\n"},
      {"een \"quote\" later blijft\n", "een \"quote\" later blijft\r\n"},
      {"tab\tblijft\n", "tab\tblijft\r\n"},
      {"ctrl-z\x1a en esc\x1b worden blanks\n", "ctrl-z  en esc  worden blanks\r\n"},
  };
  for (const auto& c : cases) {
    // With an empty subject the line shrinks to "Subject:" but is not empty, so the first CR LF CR
    // LF is still the end of the header.
    EXPECT_EQ(body_part(message_file_text({false, "ALL", "PA3ABC", "", c.body}, kStamp)), c.lines)
        << c.body;
  }
  // A NUL in the body is a blank too, not the end of it.
  EXPECT_EQ(body_part(message_file_text({false, "ALL", "PA3ABC", "", std::string("nul\0hier\n", 9)},
                                        kStamp)),
            "nul hier\r\n");
}

TEST(MessageFile, ConvertsUtf8ToCodePage437) {
  const Message message =
      from_utf8({false, "ALL", "PA3ABC", "Caf\xc3\xa9 \xe2\x82\xac", "\xc3\xab\xc3\xbc \xff\n"});
  // The two bytes of the accented letter become one, and the three of the euro sign become a
  // single question mark.
  EXPECT_EQ(message.subject, "Caf\x82 ?");  // the euro sign is not in code page 437
  EXPECT_EQ(message.body, "\x89\x81 ?\n");  // nor is a byte that is no UTF-8
}

TEST(MessageFile, RefusesWhatTheReaderCouldNotRead) {
  const auto refused = [](const std::string& body) {
    try {
      message_file_text({false, "ALL", "PA3ABC", "", body}, kStamp);
    } catch (const Failure& e) {
      return e.message;
    }
    return std::string("taken");
  };
  // A body of exactly kLargestBody passes the size check and is refused for its one long line.
  EXPECT_EQ(refused(std::string(kLargestBody, 'x')), "a line is longer than 32767 bytes");
  // Made of line ends only, so no line is too long and the size alone can be the reason.
  EXPECT_EQ(refused(std::string(kLargestBody + 1, '\n')), "the body is larger than 1 MiB");
  EXPECT_EQ(refused(std::string(kLongestLine, 'x') + "\n"), "taken");
  // Each comma line is quoted, so this also shows that the limit applies to the text between the
  // quotes.
  EXPECT_EQ(refused(std::string(kLongestLine, ',') + "\n"), "taken");  // the quotes do not count
  EXPECT_EQ(refused(std::string(kLongestLine + 1, 'x') + "\n"),
            "a line is longer than 32767 bytes");
}

}  // namespace
}  // namespace store

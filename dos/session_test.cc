/*
 * Checks the session file format in both directions and the merging of sessions. The format tests
 * turn a Session into text with format_session and read it back with parse_session, comparing
 * through Session::operator==, to which an unset directory and the root are equal. A table of
 * broken texts and a sweep over each byte of a good one pin down what the parser refuses and with
 * which message. The merge tests build three sessions from a common base and look at which side
 * each part came from.
 */
#include "dos/session.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

// Each cell is four hex digits, character then attribute, so "2007" is a blank (20) in attribute
// 07. An 80-column row therefore carries 320 digits after its "ROW n " prefix, the exact length
// the parser demands.
std::string rows_of_blanks(int rows, int columns) {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    out += "ROW " + std::to_string(row) + " ";
    for (int col = 0; col < columns; ++col) out += "2007";
    out += "\n";
  }
  return out;
}

// A small valid file without the screen, for the bad-text table to break.
const std::string kHead = "PKTBX SESSION 1\nDRIVE C /c\n";

// A session with the awkward values: a folder with a blank in its name, a drive whose folder is
// just "/", a current drive with no directory set, and a screen that differs from a fresh one in
// mode, cursor, shape and cells.
Session sample() {
  Session s;
  s.drives = {{'C', "/srv/dos c"}, {'D', "/"}};
  s.current_drive = 'D';
  s.directories['C'] = "\\Box\\mail";
  s.screen.set_mode(VideoMode::co40x25);
  s.screen.set_cursor(1, 40);
  // Written from the last of 40 columns, so the text wraps: FF ends row 1 and the other four bytes
  // open row 2. The bytes FF and 01 are stored as characters like the rest.
  s.screen.write("\xff\x01 ok", 0x8F);
  s.screen.set_cursor(7, 3);
  s.screen.set_cursor_shape({32, 0});
  return s;
}

TEST(SessionFile, RoundTrips) {
  const Session s = sample();
  const std::string text = format_session(s);
  EXPECT_EQ(parse_session(text, "f"), s);
  // Equality alone would miss a difference in spelling, as it treats an unset directory and a
  // stored "\" alike; comparing the text again shows that one session has one file.
  EXPECT_EQ(format_session(parse_session(text, "f")), text);
  EXPECT_NE(text.find("DRIVE C /srv/dos c\n"), std::string::npos);
  EXPECT_NE(text.find("DIRECTORY C \\Box\\mail\n"), std::string::npos);
  EXPECT_EQ(text.find("DIRECTORY D"), std::string::npos);  // the root is not written
  EXPECT_NE(text.find("2007FF8F\nROW 2 018F208F6F8F6B8F2007"), std::string::npos);
}

// With no MODE, CURSOR, SHAPE or ROW line the parser supplies a default Screen; once one of them
// is present, MODE is required.
TEST(SessionFile, ScreenLinesMayBeLeftOut) {
  const Session s = parse_session(kHead + "CURRENT C\nEND\n", "f");
  EXPECT_EQ(s.drives.at('C'), "/c");
  EXPECT_EQ(s.directory('C'), "\\");
  EXPECT_TRUE(s.screen.same_state(Screen()));
}

TEST(SessionFile, AFreshScreenIsLeftOutAndAnyOtherWritten) {
  const std::string fresh = kHead + "CURRENT C\nEND\n";
  EXPECT_EQ(format_session(parse_session(fresh, "f")), fresh);
  // Anything that is not what a fresh screen holds, even a blank screen.
  struct Case {
    const char* what;
    void (*change)(Screen&);
    const char* line;
  } const cases[] = {
      {"cursor", [](Screen& s) { s.set_cursor(2, 1); }, "\nCURSOR 2 1\n"},
      {"mode", [](Screen& s) { s.set_mode(VideoMode::co40x25); }, "\nMODE 40x25\n"},
      {"shape",
       [](Screen& s) {
         s.set_cursor_shape({0, 7});
       },
       "\nSHAPE 0 7\n"},
      {"a cell", [](Screen& s) { s.write("x", kLightGrey); }, "\nROW 1 7807200720"},
      {"colour", [](Screen& s) { s.clear(0x17); }, "\nROW 1 20172017"},
  };
  // Each change starts from a newly parsed fresh session, so only one property differs and that
  // alone must bring the screen lines back into the file.
  for (const Case& c : cases) {
    Session s = parse_session(fresh, "f");
    c.change(s.screen);
    const std::string text = format_session(s);
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text.substr(0, 200);
    EXPECT_EQ(parse_session(text, "f"), s) << c.what;
  }
}

TEST(SessionFile, BadTextsAreRefusedWithOneLine) {
  const std::string screen80 = "MODE 80x25\nCURSOR 1 1\nSHAPE 6 7\n" + rows_of_blanks(25, 80);
  struct Case {
    std::string text;
    std::string fault;
  } const cases[] = {
      {"", "is not a session file"},
      {"PKTBX SESSION 2\nDRIVE C /c\nCURRENT C\nEND\n", "is not a session file"},
      {kHead + "CURRENT C\n", "is truncated"},
      {kHead + "CURRENT C\nEND\n\n", "is truncated"},
      {kHead + "CURRENT C\nEND\nDRIVE D /d\n", "is truncated"},
      {"PKTBX SESSION 1\nCURRENT C\nEND\n", "missing its drive table"},
      {kHead + "END\n", "has no current drive"},
      {kHead + "CURRENT D\nEND\n", "the current drive is not in the drive table"},
      {kHead + "CURRENT C\nFOO 1\nEND\n", "line 4: unknown keyword"},
      {kHead + "DRIVE c /x\nCURRENT C\nEND\n", "line 3: malformed DRIVE"},
      {kHead + "DRIVE 1 /x\nCURRENT C\nEND\n", "line 3: malformed DRIVE"},
      {kHead + "DRIVE D\nCURRENT C\nEND\n", "line 3: malformed DRIVE"},
      {kHead + "DRIVE D x/y\nCURRENT C\nEND\n",
       "line 3: the folder of drive D: is not a plain absolute path"},
      {kHead + "DRIVE D /x\ty\nCURRENT C\nEND\n",
       "line 3: the folder of drive D: is not a plain absolute path"},
      {kHead + "DRIVE C /d\nCURRENT C\nEND\n", "line 3: drive C: given twice"},
      {kHead + "CURRENT CD\nEND\n", "line 3: malformed CURRENT"},
      {kHead + "CURRENT C\nDIRECTORY C BOX\nEND\n",
       "line 4: the directory of drive C: is not a plain DOS path"},
      {kHead + "CURRENT C\nDIRECTORY C \\BOX/..\nEND\n",
       "line 4: the directory of drive C: is not a plain DOS path"},
      {kHead + "CURRENT C\nDIRECTORY C \\BOX\\..\nEND\n",
       "line 4: the directory of drive C: is not a plain DOS path"},
      {kHead + "CURRENT C\nDIRECTORY C \\.\\BOX\nEND\n",
       "line 4: the directory of drive C: is not a plain DOS path"},
      {kHead + "CURRENT C\nDIRECTORY C \\BOX\r\nEND\n",
       "line 4: the directory of drive C: is not a plain DOS path"},
      {kHead + "CURRENT C\nDIRECTORY C \\A\\\\B\nEND\n",
       "line 4: the directory of drive C: is not a plain DOS path"},
      {kHead + "CURRENT C\nDIRECTORY D \\BOX\nEND\n",
       "line 4: a directory for drive D:, which is not in the drive table"},
      {kHead + "CURRENT C\nMODE 80x26\nEND\n", "line 4: unknown MODE"},
      {kHead + "CURRENT C\nCURSOR 1 1\nEND\n", "has screen lines but no MODE"},
      {kHead + "CURRENT C\n" + "MODE 80x25\nCURSOR 1 1\nSHAPE 6 7\nEND\n", "misses ROW 1"},
      {kHead + "CURRENT C\n" + screen80.substr(0, screen80.size() - 5) + "\nEND\n",
       "line 31: ROW has the wrong length"},
      {kHead + "CURRENT C\n" + screen80.substr(0, screen80.size() - 2) + "G\nEND\n",
       "line 31: ROW holds a character that is not hex"},
      {kHead + "CURRENT C\n" + screen80 + "ROW 26 00\nEND\n", "line 32: ROW is off the screen"},
      {kHead + "CURRENT C\n" + screen80 + "ROW 25 00\nEND\n", "line 32: ROW 25 given twice"},
      {kHead + "CURRENT C\nMODE 80x25\nCURSOR 26 1\nSHAPE 6 7\n" + rows_of_blanks(25, 80) + "END\n",
       "line 5: the cursor is off the screen"},
      {kHead + "CURRENT C\nMODE 80x25\nCURSOR -1 1\nSHAPE 6 7\n" + rows_of_blanks(25, 80) + "END\n",
       "line 5: malformed CURSOR"},
      {kHead + "CURRENT C\nMODE 80x25\nCURSOR 1 1\nSHAPE 6 256\n" + rows_of_blanks(25, 80) +
           "END\n",
       "line 6: malformed SHAPE"},
      {kHead + "CURRENT C\nMODE 80x25\nCURSOR 1  1\nSHAPE 6 7\n" + rows_of_blanks(25, 80) + "END\n",
       "line 5: malformed CURSOR"},
  };
  // Faults within a line are thrown as it is read; those that need the whole file come after END
  // is seen. A cursor at row 26 is a well-formed pair and is refused only when the screen is put
  // together, so that case needs all 25 rows to get there.
  for (const Case& c : cases) {
    try {
      parse_session(c.text, "/tmp/s/state");
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 60);
    } catch (const SessionError& e) {
      // The whole message is compared, which also fixes the file name in front and the line number
      // where there is one.
      EXPECT_EQ(e.message, "/tmp/s/state: " + c.fault) << c.text.substr(0, 60);
    }
  }
}

TEST(SessionFile, EveryCutOrFlippedByteIsRefusedOrHarmless) {
  const std::string text = format_session(sample());
  int accepted_flips = 0;
  for (std::size_t n = 0; n < text.size(); ++n) {
    try {
      // Of all the cuts, only the one that loses just the final newline still ends in END and is
      // accepted, and it must give the full session.
      EXPECT_EQ(parse_session(text.substr(0, n), "f"), sample()) << n;
    } catch (const SessionError& e) {
      EXPECT_EQ(e.message.find('\n'), std::string::npos);
    }
    // The file is written one way only: a flipped text that is accepted is
    // exactly the file of the session it stands for, which is another one.
    std::string flipped = text;
    // Xor with 0x41 turns no upper-case hex digit into another hex digit ('2' becomes 's', 'A'
    // becomes 0), so a flip inside a cell is always refused. In a folder name, 's' becomes '2' and
    // gives another valid path.
    flipped[n] = static_cast<char>(flipped[n] ^ 0x41);
    try {
      const Session read = parse_session(flipped, "f");
      EXPECT_EQ(format_session(read), flipped) << n;
      EXPECT_NE(read, sample()) << n;
      ++accepted_flips;
    } catch (const SessionError& e) {
      EXPECT_EQ(e.message.find('\n'), std::string::npos);
    }
  }
  // Flips in the folder of a drive or in a directory make other good files.
  EXPECT_GT(accepted_flips, 0);
}

// merge_sessions starts from theirs and carries over only what differs between base and mine.
TEST(MergeSessions, KeepsAConcurrentChangeOfAnotherDrive) {
  Session base;
  base.drives = {{'C', "/c"}, {'D', "/d"}};
  base.directories['D'] = "\\OLD";
  Session mine = base;
  mine.directories['C'] = "\\BOX";
  mine.screen.write("x", kLightGrey);
  Session theirs = base;
  theirs.directories['D'] = "\\NEW";
  theirs.drives['E'] = "/e";

  // Drive D is at \OLD in both base and mine, so \NEW stands. Drive E is in neither, so the merge
  // leaves it as theirs has it.
  const Session merged = merge_sessions(base, mine, theirs);
  EXPECT_EQ(merged.directory('C'), "\\BOX");
  EXPECT_EQ(merged.directory('D'), "\\NEW");
  EXPECT_EQ(merged.drives.at('E'), "/e");
  EXPECT_TRUE(merged.screen.same_state(mine.screen));

  // What this program left alone comes from the file, even back to the root.
  Session gone_home = base;
  gone_home.directories.erase('D');
  gone_home.current_drive = 'D';
  // Passing base as mine means this program changed nothing, so the result must equal theirs in
  // full.
  const Session second = merge_sessions(base, base, gone_home);
  EXPECT_EQ(second, gone_home);

  // A drive this program went to but another one took away is not left dangling.
  Session moved = base;
  moved.current_drive = 'D';
  Session removed = base;
  removed.drives.erase('D');
  removed.directories.erase('D');
  // The move to D counts as a change of mine, but D's table entry does not, so its removal holds.
  // The current drive then falls back to the one in theirs, C.
  const Session third = merge_sessions(base, moved, removed);
  EXPECT_EQ(third.current_drive, 'C');
  // The parser refuses a current drive or a directory whose drive is not in the table, so loading
  // the result shows that its parts fit together.
  EXPECT_NO_THROW(parse_session(format_session(third), "f"));
}

}  // namespace
}  // namespace dos

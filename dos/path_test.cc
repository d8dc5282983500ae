/*
 * Checks the DOS path functions with tables of names and expected results. The full-path tests run
 * against one small session with two drives, and outcome() turns a path or an exception into text
 * so that good and refused names can share a table. The test of temporary names joins two
 * functions: full_path has to accept the name and split_8_3 has to reject it. No test touches a
 * disk.
 */
#include "dos/path.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/error.h"

namespace dos {
namespace {

// C: is in \Box\mail (host spelling kept), D: at its root; no other drives.
Session two_drives() {
  Session s;
  s.drives = {{'C', "/c"}, {'D', "/d"}};
  s.current_drive = 'C';
  // D gets no entry, which covers a drive whose current directory was never set: "d:x" is expected
  // at its root. The mixed case for C lets a test tell kept spelling from upper-cased text.
  s.directories['C'] = "\\Box\\mail";
  return s;
}

// The full path text, "BadName" or "InvalidDrive".
std::string outcome(std::string_view name, NameUse use = NameUse::file) {
  try {
    return full_path(two_drives(), name, use).text();
  } catch (const BadName&) {
    return "BadName";
  } catch (const Error& e) {
    // A code other than the expected one shows its number in the test's message.
    return e.code == kInvalidDrive ? "InvalidDrive" : "Error " + std::to_string(e.code);
  }
}

// Relative names start at C:\BOX\MAIL, so "..\pkt_bx.cfg" drops MAIL and lands in BOX, while a row
// with more ".." than folders stops at the root.
TEST(FullPath, NamesGoodAndBad) {
  const std::string long_name(120, 'A');
  struct Case {
    std::string name;
    NameUse use;
    std::string expected;
  } const cases[] = {
      {"pkthost.txt", NameUse::file, "C:\\BOX\\MAIL\\PKTHOST.TXT"},
      {"\\", NameUse::file, "C:\\"},
      {"/box/temp.txt", NameUse::file, "C:\\BOX\\TEMP.TXT"},
      {"..\\pkt_bx.cfg", NameUse::file, "C:\\BOX\\PKT_BX.CFG"},
      {"..\\..\\..\\..", NameUse::file, "C:\\"},
      {"\\..\\box", NameUse::file, "C:\\BOX"},
      {".\\x\\.\\y", NameUse::file, "C:\\BOX\\MAIL\\X\\Y"},
      {"c:x", NameUse::file, "C:\\BOX\\MAIL\\X"},
      {"d:x", NameUse::file, "D:\\X"},
      {"D:", NameUse::file, "D:\\"},
      {"C:\\box\\\\mail\\", NameUse::file, "C:\\BOX\\MAIL"},
      {"mail\\*.mes", NameUse::pattern, "C:\\BOX\\MAIL\\MAIL\\*.MES"},
      {"\\??.*", NameUse::pattern, "C:\\??.*"},
      {"E:x", NameUse::file, "InvalidDrive"},
      {"", NameUse::file, "BadName"},
      {"*.mes", NameUse::file, "BadName"},
      {"a?", NameUse::file, "BadName"},
      {"*\\x.mes", NameUse::pattern, "BadName"},
      {"a+b", NameUse::file, "BadName"},
      {"a,b", NameUse::file, "BadName"},
      {"a;b", NameUse::file, "BadName"},
      {"a<b", NameUse::file, "BadName"},
      {"a|b", NameUse::file, "BadName"},
      {"a\"b", NameUse::file, "BadName"},
      {"a[b]", NameUse::file, "BadName"},
      {"a\tb", NameUse::file, "BadName"},
      {"x:y:z", NameUse::file, "BadName"},
      {"ab:c", NameUse::file, "BadName"},
      {"1:x", NameUse::file, "BadName"},
      {"a.b.c", NameUse::file, "BadName"},
      {"a..b", NameUse::file, "BadName"},
      {"...", NameUse::file, "BadName"},
      {"..x", NameUse::file, "BadName"},
      {".profile", NameUse::file, "BadName"},
      {"E:a+b", NameUse::file, "BadName"},  // the name is refused before the drive
      // C:\BOX\MAIL\ is 12 characters: 117 more reach 129 exactly.
      {long_name.substr(0, 117), NameUse::file, "C:\\BOX\\MAIL\\" + long_name.substr(0, 117)},
      {long_name.substr(0, 118), NameUse::file, "BadName"},
      // Only the full path counts, after ".." is taken out.
      {"..\\..\\" + long_name.substr(0, 126), NameUse::file, "C:\\" + long_name.substr(0, 126)},
  };
  // The name is added to the message because the rows share one line of code; a failed row does
  // not stop those after it.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.name, c.use), c.expected) << c.name;
}

// outcome() upper-cases through text(), so only the components can show that both the current
// directory and the given name keep their spelling.
TEST(FullPath, KeepsTheProgramsSpelling) {
  const DosPath p = full_path(two_drives(), "Temp.txt", NameUse::file);
  EXPECT_EQ(p.drive, 'C');
  EXPECT_EQ(p.components, (std::vector<std::string>{"Box", "mail", "Temp.txt"}));
}

// "a!#$%&'(.)-@" fills all eight and three places; "toolongna" with nine characters and "text"
// with four are each one too long.
TEST(Split83, FitsOrNot) {
  struct Case {
    std::string component;
    bool fits;
    std::string name, ext;
  } const cases[] = {
      {"00001200.mes", true, "00001200", "MES"},
      {"readme", true, "README", ""},
      {"x.", true, "X", ""},
      {"a!#$%&'(.)-@", true, "A!#$%&'(", ")-@"},
      {"^_`{}~.\x82", true, "^_`{}~", "\x82"},
      {"toolongna.txt", false, "", ""},
      {"a.text", false, "", ""},
      {".mes", false, "", ""},
      {"a.b.c", false, "", ""},
      {"a b.txt", false, "", ""},
      {"a+b.txt", false, "", ""},
      {"a*.txt", false, "", ""},
      {"a\x01.txt", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    // No row expects "?", so a part that split_8_3 forgot to set would show, even where the
    // expected extension is empty.
    std::string name = "?", ext = "?";
    EXPECT_EQ(split_8_3(c.component, name, ext), c.fits) << c.component;
    // For a component that does not fit, the parts carry no promise, so just the return value
    // counts.
    if (c.fits) {
      EXPECT_EQ(name, c.name) << c.component;
      EXPECT_EQ(ext, c.ext) << c.component;
    }
  }
}

// DOS takes the name as it is, yet no search lists it.
TEST(TemporaryName, ALegalNameThatNeverFits83) {
  struct Case {
    std::string name, temporary;
  } const cases[] = {
      {"pkthost.txt", "pkthost-txt.pktbx"},
      {"temp.txt", "temp-txt.pktbx"},
      {"NAME", "NAME.pktbx"},
      {"LIJST.", "LIJST.pktbx"},
      {"C:\\BOX\\TEMP.TXT", "C:\\BOX\\TEMP-TXT.pktbx"},
      {"d:menu.sqf", "d:menu-sqf.pktbx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temporary_name(c.name), c.temporary) << c.name;
    // A refused name would throw BadName here and fail the test, so getting past this line shows
    // that DOS accepts it. The five letters after the period then keep it from fitting 8.3.
    const DosPath path = full_path(two_drives(), c.temporary, NameUse::file);
    std::string name, ext;
    EXPECT_FALSE(split_8_3(path.components.back(), name, ext)) << c.temporary;
  }
}

TEST(MatchesPattern, DosWildcards) {
  struct Case {
    std::string pattern, name, ext;
    bool matches;
  } const cases[] = {
      {"*.MES", "00001200", "MES", true},
      {"*.MES", "00001200", "TXT", false},
      {"*", "README", "", true},
      {"*", "A", "TXT", true},
      {"*.*", "A", "", true},
      {"README", "README", "", true},
      {"README", "README", "TXT", false},
      {"READ*", "README", "", true},
      {"READ*", "README", "TXT", false},
      {"??.*", "AB", "X", true},
      {"??.*", "A", "X", true},
      {"??.*", "ABC", "X", false},
      {"A?C", "AC", "", false},
      {"A?C", "ABC", "", true},
      {"*.M?", "X", "M", true},
      {"*.M?", "X", "MES", false},
      {"X.", "X", "", true},
      {"X.", "X", "Y", false},
      {"ABC*XYZ.*", "ABCDEF", "Q", true},
      {"A*.MES", "B", "MES", false},
  };
  for (const Case& c : cases) {
    // The name and extension are joined by a period in the message even when the extension is
    // empty.
    EXPECT_EQ(matches_pattern(c.pattern, c.name, c.ext), c.matches)
        << c.pattern << " vs " << c.name << "." << c.ext;
  }
}

}  // namespace
}  // namespace dos

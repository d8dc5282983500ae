#include "dos/dos.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/error.h"
#include "dos/error_testing.h"
#include "dos/fake_host.h"
#include "dos/posix/fs.h"
#include "dos/posix/testing.h"

namespace dos {
namespace {

// Takes the File by value, so the handle is closed on return and the same name can be written or
// removed straight after. Only the n bytes just read are appended, and a read of 0 ends the loop:
// a 70-byte file may come as 64 bytes, then 6, then 0.
std::string read_all(File file) {
  std::string out;
  char buffer[64];
  while (const std::size_t n = file.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

// What a file holds, or nothing when it cannot be opened.
std::optional<std::string> content_of(Dos& dos, const char* name) {
  try {
    return read_all(dos.open(name, OpenMode::read));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Keeps the order of the list, so comparing the result also checks the order in which find()
// returned the entries.
std::vector<std::string> names_of(const std::vector<FoundEntry>& found) {
  std::vector<std::string> out;
  for (const FoundEntry& f : found) out.push_back(f.file_name());
  return out;
}

// The test framework makes a new fixture for each test, so no files or session leak between tests.
// Within one test the machine stays: a second run() starts from the files, session and console
// text the first one left.
class DosTest : public ::testing::Test {
 protected:
  // Runs a program on the machine and hands back its session as saved.
  Session run(const MemoryProgram& program, std::vector<std::string> arguments = {}) {
    // The session is fetched only after the program has ended, so it includes what finish() put
    // back and saved.
    m.run(program, std::move(arguments));
    return m.session();
  }
  MemoryMachine m;
};

TEST_F(DosTest, LookupIgnoresCaseAndPrefersTheExactSpelling) {
  // Three files that differ only in case. In byte order they sort DATA.txt, data.TXT, data.txt,
  // since capitals come before small letters.
  m.fs.add_file("/c/Box/Mail/data.txt", "lower");
  m.fs.add_file("/c/Box/Mail/DATA.txt", "mixed");
  m.fs.add_file("/c/Box/Mail/data.TXT", "other");
  run([](Dos& dos) {
    EXPECT_EQ(read_all(dos.open("box\\mail\\data.txt", OpenMode::read)), "lower");
    // Each component is matched on its own: BOX and MAIL find Box and Mail without regard to case,
    // while data.TXT is an exact match and so wins over DATA.txt, which sorts first.
    EXPECT_EQ(read_all(dos.open("BOX\\MAIL\\data.TXT", OpenMode::read)), "other");
    // No exact match: the first case-insensitive one in byte order.
    EXPECT_EQ(read_all(dos.open("\\box\\mail\\Data.Txt", OpenMode::read)), "mixed");
    // New files keep the program's spelling inside the host's folders.
    dos.open("box\\New.Txt", OpenMode::write).write("n");
  });
  EXPECT_EQ(m.fs.content("/c/Box/New.Txt"), "n");
}

// Which file a name opens when its exact spelling is not there: the
// case-insensitive match that sorts first, in a folder of a few names (read
// whole) or of many (its spellings tried one by one), on either disk.
struct SpellingCase {
  // Printed with a failed expectation, to tell which row of the table broke.
  const char* what;
  std::vector<std::string> files;     // in the folder BOX, each holding its name
  std::vector<std::string> dangling;  // links in BOX that lead nowhere
  std::string asked;                  // below BOX
  std::optional<std::string> opened;  // the file it opens; nothing: not found
};

const std::vector<SpellingCase>& spelling_cases() {
  // The two long names differ in how many spellings they have: ABCDEFGHIJKl has 12 letters, so
  // 2^12 = 4096 spellings, and README-NOW.TEXT has 13, so 8192. The expected winner follows the
  // same rule whichever way the lookup goes.
  static const std::vector<SpellingCase> cases = {
      {"lower-case host", {"00000001.mes"}, {}, "00000001.MES", "00000001.mes"},
      {"exact wins", {"MAIL.MES", "mail.mes", "Mail.mes"}, {}, "mail.mes", "mail.mes"},
      {"upper case sorts first", {"Mail.mes", "MAIL.MES", "mail.mes"}, {}, "Mail.MES", "MAIL.MES"},
      {"no upper-case one", {"mail.MES", "Mail.mes", "mAIL.MES"}, {}, "MAIL.MES", "Mail.mes"},
      {"the first letter counts most", {"maIL.MES", "mAil.mes"}, {}, "MAIL.MES", "mAil.mes"},
      {"letters only", {"0001-x_1.$$$"}, {}, "0001-X_1.$$$", "0001-x_1.$$$"},
      {"no letters", {"12345678.901"}, {}, "12345678.901", "12345678.901"},
      {"other bytes keep their case", {"\xE9t\xC9.txt"}, {}, "\xE9T\xC9.TXT", "\xE9t\xC9.txt"},
      {"not another byte", {"\xE9t\xC9.txt"}, {}, "\xC9T\xC9.TXT", std::nullopt},
      {"twelve letters", {"abcdefghijkl", "aBcdefghijkl"}, {}, "ABCDEFGHIJKl", "aBcdefghijkl"},
      {"more letters than are tried",
       {"readme-now.text", "Readme-Now.text"},
       {},
       "README-NOW.TEXT",
       "Readme-Now.text"},
      {"missing", {"other.mes"}, {}, "MAIL.MES", std::nullopt},
      {"in a folder", {"Sub/Mail.mes", "sUB/x"}, {}, "sub\\mail.mes", "Sub/Mail.mes"},
      // A link that leads nowhere is a name like any other: sorting first, it
      // is the one opened, and it opens nothing.
      {"a broken link sorts first", {"x.mes"}, {"X.MES"}, "X.Mes", std::nullopt},
      {"a broken link sorts later", {"X.MES"}, {"x.mes"}, "x.Mes", "X.MES"},
  };
  return cases;
}

// Names without letters, so that no spelling of a case's name is among them.
constexpr int kFillerFiles = 300;

// A machine in memory but for drive C, a folder on the disk.
struct OnTheDisk {
  explicit OnTheDisk(const std::filesystem::path& drive) {
    m.edit_session([&](Session& s) { s.drives['C'] = drive; });
  }
  MemoryMachine m;
  PosixFs fs;
  Platform platform{fs,         m.store,       m.clock, m.keyboard, m.console,
                    m.launcher, m.environment, {},      nullptr};
};

// Each file holds its own path, so the text read back tells which spelling was opened. A name that
// opens nothing leaves `opened` empty, and the error must then be kFileNotFound. The folder is
// asked for as box while the host has BOX, so the folder goes through the lookup too.
void check_spelling(Platform& platform, const SpellingCase& c) {
  // A new Dos for each case starts with nothing learnt of any folder. finish() is left out because
  // no saved session is looked at here.
  Dos dos(platform);
  std::optional<std::string> opened;
  try {
    opened = read_all(dos.open("box\\" + c.asked, OpenMode::read));
  } catch (const Error& e) {
    EXPECT_EQ(e.code, kFileNotFound) << c.what;
  }
  EXPECT_EQ(opened, c.opened) << c.what;
}

TEST(DosSpelling, TheExactSpellingThenTheFirstMatchInByteOrder) {
  // Without fillers the folder is small enough to be read whole; with 300 more names the lookup
  // takes the other way, and the answers must not change.
  for (const int filler : {0, kFillerFiles}) {
    for (const SpellingCase& c : spelling_cases()) {
      if (!c.dangling.empty()) continue;  // no links in memory
      MemoryMachine m;
      for (const std::string& file : c.files) m.fs.add_file("/c/BOX/" + file, file);
      // The fillers are named 0 to 299, without a dot, so none can equal a name in the table.
      for (int i = 0; i < filler; ++i) m.fs.add_file("/c/BOX/" + std::to_string(i), "");
      Platform platform{m.fs,       m.store,       m.clock, m.keyboard, m.console,
                        m.launcher, m.environment, {},      nullptr};
      // Adds the filler count to any failure below, since the label of a case is the same in both
      // rounds.
      SCOPED_TRACE(filler);
      check_spelling(platform, c);
    }
  }
}

TEST(DosSpelling, TheSameOnADisk) {
  for (const int filler : {0, kFillerFiles}) {
    for (const SpellingCase& c : spelling_cases()) {
      const TempFolder top;
      for (const std::string& file : c.files) {
        std::filesystem::create_directories(
            std::filesystem::path(top / ("BOX/" + file)).parent_path());
        top.write("BOX/" + file, file);
      }
      for (const std::string& link : c.dangling) {
        std::filesystem::create_symlink(top / "nowhere", top / ("BOX/" + link));
      }
      for (int i = 0; i < filler; ++i) top.write("BOX/" + std::to_string(i), "");
      OnTheDisk disk(top.path());
      SCOPED_TRACE(filler);
      check_spelling(disk.platform, c);
    }
  }
}

// What a lookup learnt stays true as the program removes one of two
// spellings of a name, whether the folder was read whole (a long name) or
// the spellings tried (a short one).
TEST_F(DosTest, RemovingTheFirstOfTwoSpellingsFindsTheOther) {
  for (const std::string name : {"Long-Letters.txt", "Ab.c"}) {
    MemoryMachine machine;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    machine.fs.add_file("/c/box/" + name, "first");
    machine.fs.add_file("/c/box/" + lower, "second");
    machine.run([&](Dos& dos) {
      EXPECT_EQ(read_all(dos.open("box\\" + upper, OpenMode::read)), "first") << name;
      dos.open("box\\other.txt", OpenMode::write).write("o");
      dos.remove("box\\" + name);
      EXPECT_EQ(read_all(dos.open("box\\" + upper, OpenMode::read)), "second") << name;
      dos.remove("box\\" + lower);
      EXPECT_EQ(code_of([&] { dos.open("box\\" + upper, OpenMode::read); }), kFileNotFound) << name;
    });
  }
}

// A folder on the way to a name is looked at once while the program makes,
// removes and renames only files; once a program it started has run, it is
// looked at again. A fault on the folders shows when they are.
TEST_F(DosTest, FoldersOnTheWayAreLookedAtOnceUntilAChildHasRun) {
  m.fs.add_file("/c/box/mail/a.txt", "a");
  m.install_program("/c/bin/child.com", [](Dos&) {});
  run([&](Dos& dos) {
    EXPECT_EQ(read_all(dos.open("box\\mail\\a.txt", OpenMode::read)), "a");
    m.fs.fail_path("/c", kSharingViolation);
    m.fs.fail_path("/c/box", kSharingViolation);
    dos.open("box\\mail\\b.txt", OpenMode::write).write("b");
    dos.rename("box\\mail\\b.txt", "box\\mail\\c.txt");
    dos.remove("box\\mail\\c.txt");
    EXPECT_EQ(read_all(dos.open("box\\mail\\a.txt", OpenMode::read)), "a");
    m.fs.fail_path("/c", 0);
    m.fs.fail_path("/c/box", 0);
    dos.execute("\\bin\\child.com", "");
    m.fs.fail_path("/c/box", kSharingViolation);
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\a.txt", OpenMode::read); }), kSharingViolation);
    m.fs.fail_path("/c/box", 0);
  });
}

// So is one found in another spelling than the name asks for: the host's
// spelling found stays the folder's.
TEST_F(DosTest, FoldersOnTheWayInAnotherSpellingAreLookedAtOnce) {
  m.fs.add_file("/c/Box/Mail/a.txt", "a");
  m.install_program("/c/bin/child.com", [](Dos&) {});
  run([&](Dos& dos) {
    EXPECT_EQ(read_all(dos.open("box\\mail\\a.txt", OpenMode::read)), "a");
    m.fs.fail_path("/c", kSharingViolation);
    m.fs.fail_path("/c/Box", kSharingViolation);
    dos.open("box\\mail\\b.txt", OpenMode::write).write("b");
    EXPECT_EQ(read_all(dos.open("box\\mail\\B.TXT", OpenMode::read)), "b");
    // Another spelling asked for is another lookup.
    EXPECT_EQ(code_of([&] { dos.open("BOX\\MAIL\\A.TXT", OpenMode::read); }), kSharingViolation);
    m.fs.fail_path("/c", 0);
    m.fs.fail_path("/c/Box", 0);
    dos.execute("\\bin\\child.com", "");
    m.fs.fail_path("/c/Box", kSharingViolation);
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\a.txt", OpenMode::read); }), kSharingViolation);
    m.fs.fail_path("/c/Box", 0);
  });
  EXPECT_EQ(m.fs.content("/c/Box/Mail/b.txt"), "b");
}

// A search sees every name of its folder, and the lookups after it there
// need not read them again. A name the program makes where no spelling of
// it was is one more of them, and one it takes away one fewer, unless it
// was the first of several spellings: the one that sorts next is not known.
TEST_F(DosTest, LookupsAfterASearchUseTheNamesItSaw) {
  m.fs.add_file("/c/box/mail/report.txt", "r");
  m.fs.add_file("/c/box/mail/Two.txt", "Two");
  m.fs.add_file("/c/box/mail/two.TXT", "two");
  m.fs.add_file("/c/box/mail/tWo.txt", "tWo");
  run([&](Dos& dos) {
    const auto content = [&](const char* name) { return content_of(dos, name); };
    EXPECT_EQ(content("box\\mail\\report.txt"), "r");
    EXPECT_EQ(dos.find("box\\mail\\*.*").size(), 4u);
    m.fs.fail_path("/c/box/mail", kSharingViolation);
    EXPECT_EQ(content("box\\mail\\REPORT.TXT"), "r");
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\MISSING.TXT", OpenMode::read); }), kFileNotFound);
    dos.open("box\\mail\\new.txt", OpenMode::write).write("n");
    EXPECT_EQ(content("box\\mail\\NEW.TXT"), "n");
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\MISSING.TXT", OpenMode::read); }), kFileNotFound);
    dos.remove("box\\mail\\new.txt");
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\NEW.TXT", OpenMode::read); }), kFileNotFound);
    dos.rename("box\\mail\\report.txt", "box\\mail\\Moved.txt");
    EXPECT_EQ(content("box\\mail\\MOVED.TXT"), "r");
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\REPORT.TXT", OpenMode::read); }), kFileNotFound);
    EXPECT_EQ(content("box\\mail\\TWO.TXT"), "Two");
    EXPECT_EQ(content("box\\mail\\two.TXT"), "two");
    dos.remove("box\\mail\\two.TXT");
    EXPECT_EQ(content("box\\mail\\TWO.TXT"), "Two");
    EXPECT_EQ(content("box\\mail\\tWo.txt"), "tWo");
    EXPECT_EQ(content("box\\mail\\moved.TXT"), "r");
    dos.remove("box\\mail\\Two.txt");
    EXPECT_EQ(code_of([&] { dos.open("box\\mail\\TWO.TXT", OpenMode::read); }), kSharingViolation);
    m.fs.fail_path("/c/box/mail", 0);
    EXPECT_EQ(content("box\\mail\\TWO.TXT"), "tWo");
  });
}

// What a lookup learnt of a folder goes when the program, or one it starts,
// makes, removes or renames a name there: names that hold more letters than
// are tried one by one are looked up through the folder's names, read once,
// and what trying the spellings of a short name found is kept.
TEST_F(DosTest, LookupsSeeEveryNameTheProgramMakesRemovesOrRenames) {
  m.fs.add_file("/c/box/old-letters.txt", "old");
  m.install_program("/c/bin/child.com",
                    [](Dos& child) { child.open("box\\Made-By-Child.txt", OpenMode::write); });
  run([&](Dos& dos) {
    const auto content = [&](const char* name) { return content_of(dos, name); };
    EXPECT_EQ(content("box\\OLD-LETTERS.TXT"), "old");
    EXPECT_EQ(content("box\\NEW-LETTERS.TXT"), std::nullopt);

    dos.open("box\\New-Letters.txt", OpenMode::write).write("new");
    EXPECT_EQ(content("box\\NEW-LETTERS.TXT"), "new");

    dos.remove("box\\new-letters.TXT");
    EXPECT_EQ(content("box\\new-letters.txt"), std::nullopt);
    // Made again, it is spelled as the program spells it now.
    dos.open("box\\NEW-LETTERS.TXT", OpenMode::write).write("again");
    EXPECT_EQ(content("box\\new-letters.txt"), "again");

    EXPECT_EQ(content("box\\AB.C"), std::nullopt);
    dos.open("box\\ab.c", OpenMode::write).write("ab");
    EXPECT_EQ(content("box\\AB.C"), "ab");
    dos.remove("box\\Ab.c");
    EXPECT_EQ(content("box\\AB.C"), std::nullopt);

    dos.rename("box\\old-letters.txt", "box\\Renamed-Letters.txt");
    EXPECT_EQ(content("box\\RENAMED-LETTERS.TXT"), "old");
    EXPECT_EQ(content("box\\OLD-LETTERS.TXT"), std::nullopt);
    dos.open("box\\OLD-LETTERS.TXT", OpenMode::write).write("back");

    dos.execute("\\bin\\child.com", "");
    EXPECT_EQ(content("box\\MADE-BY-CHILD.TXT"), "");
  });
  EXPECT_EQ(m.fs.paths(),
            (std::vector<std::string>{"/c/", "/c/bin/", "/c/bin/child.com", "/c/box/",
                                      "/c/box/Made-By-Child.txt", "/c/box/NEW-LETTERS.TXT",
                                      "/c/box/OLD-LETTERS.TXT", "/c/box/Renamed-Letters.txt"}));
}

// Asking whether a file is there costs an absent one no failure; a name in
// another spelling is the file it names, and what is no file fails as the
// open or the remove does.
TEST_F(DosTest, TheProbesSayWhatIsNotThere) {
  m.fs.add_file("/c/box/Data.txt", "data");
  m.fs.add_folder("/c/box/sub");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // what the open finds
    int code;                            // of both probes; 0 for none
  };
  const Case cases[] = {
      {"box\\DATA.TXT", "data", 0},
      {"box\\none.txt", std::nullopt, 0},
      {"box\\sub", std::nullopt, kAccessDenied},
      {"nobox\\a.txt", std::nullopt, kPathNotFound},
      {"X:\\a.txt", std::nullopt, kInvalidDrive},
  };
  run([&](Dos& dos) {
    for (const Case& c : cases) {
      std::optional<std::string> content;
      EXPECT_EQ(code_of([&] {
                  File file = dos.open_if_present(c.name);
                  if (file.is_open()) content = read_all(std::move(file));
                }),
                c.code)
          << c.name;
      EXPECT_EQ(content, c.content) << c.name;
      bool removed = false;
      EXPECT_EQ(code_of([&] { removed = dos.remove_if_present(c.name); }), c.code) << c.name;
      EXPECT_EQ(removed, c.content.has_value()) << c.name;
      if (c.code == 0) {
        EXPECT_FALSE(dos.remove_if_present(c.name)) << c.name;
      }
    }
  });
  EXPECT_EQ(m.fs.paths(), (std::vector<std::string>{"/c/", "/c/box/", "/c/box/sub/"}));
}

// A folder missing on the way gives kPathNotFound, a missing last component kFileNotFound, and a
// folder where a file is wanted kAccessDenied.
TEST_F(DosTest, MissingFoldersFilesAndFoldersAsFiles) {
  m.fs.add_file("/c/box/a.txt", "a");
  run([](Dos& dos) {
    EXPECT_EQ(code_of([&] { dos.open("nobox\\a.txt", OpenMode::read); }), kPathNotFound);
    EXPECT_EQ(code_of([&] { dos.open("nobox\\a.txt", OpenMode::write); }), kPathNotFound);
    // The file a.txt stands where a folder is needed, which counts as a missing path and not as a
    // missing file.
    EXPECT_EQ(code_of([&] { dos.open("box\\a.txt\\b", OpenMode::read); }), kPathNotFound);
    EXPECT_EQ(code_of([&] { dos.open("box\\b.txt", OpenMode::read); }), kFileNotFound);
    EXPECT_EQ(code_of([&] { dos.open("box", OpenMode::read); }), kAccessDenied);
    EXPECT_EQ(code_of([&] { dos.open("box", OpenMode::write); }), kAccessDenied);
    EXPECT_EQ(code_of([&] { dos.open("e:x", OpenMode::read); }), kInvalidDrive);
    // A wildcard is refused as a bad name, whatever files the folder holds.
    EXPECT_THROW(dos.open("box\\*.txt", OpenMode::read), BadName);
    EXPECT_EQ(code_of([&] { dos.remove("box\\b.txt"); }), kFileNotFound);
    dos.remove("BOX\\A.TXT");
  });
  EXPECT_FALSE(m.fs.exists("/c/box/a.txt"));
}

TEST_F(DosTest, RenameNeverReplacesAndStaysOnItsDrive) {
  m.fs.add_file("/c/Box/Temp-txt.pktbx", "new");
  m.fs.add_file("/c/Box/Old.TXT", "old");
  m.fs.add_folder("/c/Box/Sub");
  m.fs.add_folder("/d");
  m.edit_session([](Session& s) { s.drives['D'] = "/d"; });
  // Taken before the refused renames, so the comparison after them shows that none moved, made or
  // removed anything.
  const std::vector<std::string> before = m.fs.paths();
  run([](Dos& dos) {
    struct Case {
      const char* from;
      const char* to;
      int code;
    } const cases[] = {
        {"box\\none.txt", "box\\x.txt", kFileNotFound},
        {"nobox\\a.txt", "box\\x.txt", kPathNotFound},
        {"box\\temp-txt.pktbx", "nobox\\temp.txt", kPathNotFound},
        {"box\\temp-txt.pktbx", "box\\OLD.txt", kAccessDenied},  // in any spelling
        {"box\\temp-txt.pktbx", "box\\sub", kAccessDenied},
        {"box\\temp-txt.pktbx", "\\", kAccessDenied},
        {"box\\sub", "box\\sub2", kAccessDenied},
        {"box\\temp-txt.pktbx", "d:\\temp.txt", kNotSameDevice},
        {"e:a.txt", "box\\x.txt", kInvalidDrive},
    };
    // All cases share one Dos and one set of files. That works only because each of them must fail
    // and leave the files as they were for the next.
    for (const Case& c : cases) {
      EXPECT_EQ(code_of([&] { dos.rename(c.from, c.to); }), c.code) << c.from << " " << c.to;
    }
    // Bad names are refused on either side: a wildcard in the source, a plus sign in the target.
    EXPECT_THROW(dos.rename("box\\*.pktbx", "box\\temp.txt"), BadName);
    EXPECT_THROW(dos.rename("box\\temp-txt.pktbx", "box\\a+b"), BadName);
  });
  EXPECT_EQ(m.fs.paths(), before);

  // The renames that succeed form a chain: Temp-txt.pktbx becomes Temp.Txt, which then moves to
  // Sub as moved.txt. Both sources are given in a case other than the host's.
  run([](Dos& dos) {
    dos.remove("box\\old.txt");
    dos.rename("BOX\\TEMP-TXT.PKTBX", "box\\Temp.Txt");
    dos.rename("box\\temp.txt", "\\box\\sub\\moved.txt");
  });
  EXPECT_EQ(m.fs.paths(), (std::vector<std::string>{"/c/", "/c/Box/", "/c/Box/Sub/",
                                                    "/c/Box/Sub/moved.txt", "/d/"}));
  EXPECT_EQ(m.fs.content("/c/Box/Sub/moved.txt"), "new");
}

TEST_F(DosTest, ChangeDirectoryKeepsHostSpellingAndStopsAtTheRoot) {
  m.fs.add_folder("/c/Box/Mail");
  m.fs.add_file("/c/Box/file", "");
  m.fs.add_folder("/d/x");
  m.edit_session([](Session& s) { s.drives['D'] = "/d"; });
  const Session after = run([](Dos& dos) {
    dos.change_directory("box\\mail");
    EXPECT_EQ(dos.current_directory('C'), "C:\\BOX\\MAIL");
    // Three steps up from a directory two levels deep: the third has nowhere to go and stays at
    // the root without an error.
    dos.change_directory("..\\..\\..");
    EXPECT_EQ(dos.current_directory('C'), "C:\\");
    EXPECT_EQ(code_of([&] { dos.change_directory("box\\file"); }), kPathNotFound);
    EXPECT_EQ(code_of([&] { dos.change_directory("box\\none"); }), kPathNotFound);
    dos.change_directory("\\BOX\\MAIL");
    dos.change_directory("d:X");  // another drive's directory, not the current drive
    EXPECT_EQ(dos.current_drive(), 'C');
  });
  // The session keeps the host's spelling below the drive's folder, although the program asked for
  // \BOX\MAIL; only current_directory() turns it into capitals.
  EXPECT_EQ(after.directory('C'), "\\Box\\Mail");
  EXPECT_EQ(after.directory('D'), "\\x");
  EXPECT_EQ(after.current_drive, 'C');
}

// Names that do not fit 8.3 are left out even when the pattern matches: a stem of eleven
// characters, a second dot, or an empty stem. The names that remain are given in capitals.
TEST_F(DosTest, FindListsOnly83NamesThatMatchInHostOrder) {
  // Added before 00001200 on purpose: the expected lists keep this order, so a find() that sorted
  // its entries would fail.
  m.fs.add_file("/c/mail/00001201.MES", "12345");
  m.fs.add_file("/c/mail/00001200.mes", "");
  m.fs.add_file("/c/mail/a_long_name.mes", "");
  m.fs.add_file("/c/mail/two.dots.mes", "");
  m.fs.add_file("/c/mail/.mes", "");
  m.fs.add_file("/c/mail/notes.txt", "");
  m.fs.add_folder("/c/mail/Sub");
  run([](Dos& dos) {
    const auto mes = dos.find("MAIL\\*.MES");
    EXPECT_EQ(names_of(mes), (std::vector<std::string>{"00001201.MES", "00001200.MES"}));
    EXPECT_EQ(mes.at(0).size, 5u);
    // A lone star also matches names with an extension, and folders.
    EXPECT_EQ(names_of(dos.find("mail\\*")),
              (std::vector<std::string>{"00001201.MES", "00001200.MES", "NOTES.TXT", "SUB"}));
    EXPECT_TRUE(dos.find("mail\\sub").at(0).directory);
    EXPECT_EQ(names_of(dos.find("mail\\????????.me?")).size(), 2u);
    // No match in a folder that exists is an empty list; the next two lines throw, because the
    // folder is missing or is a file.
    EXPECT_TRUE(dos.find("mail\\*.zip").empty());
    EXPECT_EQ(code_of([&] { dos.find("post\\*.mes"); }), kPathNotFound);
    EXPECT_EQ(code_of([&] { dos.find("mail\\notes.txt\\*.*"); }), kPathNotFound);
  });
}

// execute() saves the session before the child starts and loads it again afterwards. The child
// therefore begins in \BOX\MAIL, and its move to the root becomes the parent's current directory.
TEST_F(DosTest, ChildSeesTheParentsChangesAndTheParentSeesTheChilds) {
  m.fs.add_folder("/c/box/mail");
  std::vector<std::string> seen_by_child;
  m.install_program("/c/bin/command.com", [&](Dos& child) {
    seen_by_child.push_back(child.current_directory('C') + " " + child.command_tail());
    child.change_directory("\\");
  });
  std::string after_child;
  run([&](Dos& dos) {
    dos.change_directory("box\\mail");
    dos.execute("\\BIN\\COMMAND.COM", "/C cd\\");
    after_child = dos.current_directory('C');
    // A host path is accepted as well as a DOS path. Both reach the launcher as
    // /c/bin/command.com, as the list of started programs shows.
    dos.execute("/c/bin/command.com", "again");
    // A program that is not found throws before the launcher is reached, so the list below has two
    // entries and not three.
    EXPECT_EQ(code_of([&] { dos.execute("\\bin\\none.com", ""); }), kFileNotFound);
  });
  EXPECT_EQ(seen_by_child, (std::vector<std::string>{"C:\\BOX\\MAIL /C cd\\", "C:\\ again"}));
  EXPECT_EQ(after_child, "C:\\");
  EXPECT_EQ(m.launcher.started,
            (std::vector<std::string>{"/c/bin/command.com /C cd\\", "/c/bin/command.com again"}));
}

TEST_F(DosTest, SaveKeepsWhatAnotherProgramChangedMeanwhile) {
  m.fs.add_folder("/c/box");
  m.fs.add_folder("/d/out");
  m.edit_session([](Session& s) { s.drives['D'] = "/d"; });
  const Session after = run([&](Dos& dos) {
    // Changes the stored session while this program already holds its own copy. A save that wrote
    // that copy whole would lose \out on drive D; only the program's own change, the directory of
    // C, may be laid over the store.
    m.edit_session([](Session& s) { s.directories['D'] = "\\out"; });
    dos.change_directory("box");
  });
  EXPECT_EQ(after.directory('C'), "\\box");
  EXPECT_EQ(after.directory('D'), "\\out");
}

// The mode goes back only when it differs, because setting a mode clears the screen. The first
// half proves that the text survives, the second that it is cleared.
TEST_F(DosTest, FinishPutsBackTheStartingModeAndShape) {
  // Same mode: only the shape goes back, the cells stay.
  Session after = run([](Dos& dos) {
    dos.screen().set_cursor_shape({32, 0});
    dos.screen().write("kept", 0x8F);
  });
  EXPECT_EQ(after.screen.cursor_shape(), (CursorShape{6, 7}));
  EXPECT_EQ(after.screen.cell(1, 1), (Cell{'k', 0x8F}));

  // Another mode: back to the starting one, which clears.
  m.edit_session([](Session& s) { s.screen.set_mode(VideoMode::mono80x25); });
  after = run([](Dos& dos) {
    dos.screen().set_mode(VideoMode::co40x25);
    dos.screen().write("gone", kLightGrey);
    dos.screen().set_cursor_shape({0, 1});
  });
  EXPECT_EQ(after.screen.mode(), VideoMode::mono80x25);
  EXPECT_EQ(after.screen.cursor_shape(), (CursorShape{11, 12}));
  EXPECT_EQ(after.screen.cell(1, 1), Cell{});
}

TEST_F(DosTest, ConsoleGoesRawWhenRedirectedAndToTheScreenOnATerminal) {
  run([](Dos& dos) { dos.console_write("PKT_BX>\r\n"); });
  EXPECT_EQ(m.console.out, "PKT_BX>\r\n");
  // Emptied so that the check after the second run sees only what that run sent.
  m.console.out.clear();
  m.console.terminal = true;
  const Session after = run([](Dos& dos) { dos.console_write("hi\r\n"); });
  EXPECT_EQ(m.console.out, "");
  // The text lands in the session's screen instead, where rows count from 1. The blank after "hi"
  // shows that CR and LF moved the cursor, here to row 2, and left no characters in the cells.
  EXPECT_EQ(after.screen.row_text(1).substr(0, 3), "hi ");
  EXPECT_EQ(after.screen.cursor_row(), 2);
}

TEST_F(DosTest, CommandTailEnvironmentAndSerial) {
  m.environment = {{"COMSPEC", "C:\\COMMAND.COM"}, {"EMPTY", ""}};
  run(
      [](Dos& dos) {
        EXPECT_EQ(dos.command_tail(), "1203 1282");
        EXPECT_EQ(dos.environment("COMSPEC"), "C:\\COMMAND.COM");
        EXPECT_EQ(dos.environment("EMPTY"), "");
        // An unset variable and one set to nothing give the same answer, so a program cannot tell
        // them apart.
        EXPECT_EQ(dos.environment("NONE"), "");
        const std::string serial = dos.volume_serial('C');
        // Stops this lambda when the length is wrong, before the loop checks the shape: four hex
        // digits, a dash at index 4, four more, with no small letters.
        ASSERT_EQ(serial.size(), 9u);
        for (std::size_t i = 0; i < serial.size(); ++i) {
          EXPECT_TRUE(i == 4 ? serial[i] == '-'
                             : std::isxdigit(serial[i]) && !std::islower(serial[i]))
              << serial;
        }
        EXPECT_EQ(serial, dos.volume_serial('C'));
      },
      {"1203", "1282"});
  // The joined tail would be "a b", CR, "c d". The cut at the CR drops the rest of the second
  // argument and the whole third one.
  run([](Dos& dos) { EXPECT_EQ(dos.command_tail(), "a b"); }, {"a", "b\rc", "d"});
  // 100 + 1 + 100 = 201 bytes with the blank between them, cut to 126.
  run([](Dos& dos) { EXPECT_EQ(dos.command_tail().size(), 126u); },
      {std::string(100, 'x'), std::string(100, 'y')});
}

// The machine's session store, counting what is written to it.
class CountingStore : public SessionStore {
 public:
  // Keeps a reference and owns nothing, so the wrapped store must outlive this one.
  explicit CountingStore(SessionStore& store) : store_(store) {}
  std::string name() const override { return store_.name(); }
  std::string file() const override { return store_.file(); }
  std::optional<std::string> read() override { return store_.read(); }
  void write(const std::string& text) override {
    // Counts only writes; reads and locks pass through uncounted, so a save that locks and
    // compares but finds no change leaves the count at 0.
    ++writes;
    store_.write(text);
  }
  void lock() override { store_.lock(); }
  void unlock() override { store_.unlock(); }
  int writes = 0;

 private:
  SessionStore& store_;
};

// A program that leaves the session as it found it does not write the
// session file, whatever else it did; one that changed it writes it once.
TEST(DosSession, OnlyAChangedSessionIsWritten) {
  struct Case {
    const char* what;
    MemoryProgram program;
    int writes;
  };
  const Case cases[] = {
      {"nothing", [](Dos&) {}, 0},
      {"reads, lists and writes files",
       [](Dos& dos) {
         EXPECT_EQ(read_all(dos.open("box\\a.txt", OpenMode::read)), "abc");
         EXPECT_EQ(dos.find("box\\*.*").size(), 1u);
         dos.open("box\\b.txt", OpenMode::write).write("b");
         dos.remove("box\\b.txt");
       },
       0},
      {"writes to a redirected console", [](Dos& dos) { dos.console_write("hello\r\n"); }, 0},
      {"goes to a folder and back",
       [](Dos& dos) {
         dos.change_directory("box");
         dos.change_directory("\\");
       },
       0},
      {"moves the cursor and back",
       [](Dos& dos) {
         dos.screen().set_cursor(5, 5);
         dos.screen().set_cursor(1, 1);
       },
       0},
      {"starts a program that changes nothing",
       [](Dos& dos) { dos.execute("\\bin\\child.com", ""); }, 0},
      {"stays in a folder", [](Dos& dos) { dos.change_directory("box"); }, 1},
      {"moves the cursor", [](Dos& dos) { dos.screen().set_cursor(5, 5); }, 1},
  };
  for (const Case& c : cases) {
    MemoryMachine m;
    m.fs.add_file("/c/box/a.txt", "abc");
    m.install_program("/c/bin/child.com", [](Dos&) {});
    // Taken after the setup and before Dos loads, as the text that must come through unchanged.
    const std::optional<std::string> before = m.store.text();
    CountingStore store(m.store);
    // The counting store takes the place of the machine's own. Dos keeps a reference to the
    // Platform, so this has to be declared before `dos` and live longer.
    Platform platform{m.fs,       store,         m.clock, m.keyboard, m.console,
                      m.launcher, m.environment, {},      nullptr};
    Dos dos(platform);
    c.program(dos);
    // Saves the session; without this call the cases that expect one write would count none.
    dos.finish();
    EXPECT_EQ(store.writes, c.writes) << c.what;
    if (c.writes == 0) {
      // Looks at the store underneath, so a write that went past the counter would show here too.
      EXPECT_EQ(m.store.text(), before) << c.what;
    }
  }
}

TEST(DosSession, RefusesAMissingStateOrDriveFolder) {
  MemoryMachine m;
  m.edit_session([](Session& s) { s.drives['D'] = "/nowhere"; });
  try {
    // The refusal comes while the session is loaded, before the program runs. Getting to the next
    // line means nothing was thrown, which is itself a failure.
    m.run([](Dos&) {});
    ADD_FAILURE() << "loaded";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.message, "/session/state: the folder of drive D: is not there: /nowhere");
  }
  // No text at all stands for a session that was never stored, which is refused and not replaced
  // by a default one.
  m.store.set_text(std::nullopt);
  try {
    m.run([](Dos&) {});
    ADD_FAILURE() << "loaded";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.message, "/session/state: missing");
  }
}

// A program's own change keeps the folders held open for its looks: a file
// renamed from one folder into another is seen in neither under its old
// name and in the other under any spelling, as is one made or removed.
TEST(DosOnADisk, ChangesAreSeenThroughTheFoldersHeldOpen) {
  const TempFolder top;
  std::filesystem::create_directories(top / "drive/box/Sub");
  std::filesystem::create_directories(top / "drive/other");
  top.write("drive/box/Letter-Long-Name.txt", "letter");
  top.write("drive/other/Kept-Long-Name.txt", "kept");
  OnTheDisk disk(top / "drive");
  Dos dos(disk.platform);
  const auto content = [&](const char* name) { return content_of(dos, name); };
  EXPECT_EQ(content("box\\LETTER-LONG-NAME.TXT"), "letter");
  EXPECT_EQ(content("box\\sub\\LETTER-LONG-NAME.TXT"), std::nullopt);
  EXPECT_EQ(content("other\\KEPT-LONG-NAME.TXT"), "kept");

  dos.rename("box\\letter-long-name.txt", "box\\sub\\Moved-Long-Name.txt");
  EXPECT_EQ(content("box\\LETTER-LONG-NAME.TXT"), std::nullopt);
  EXPECT_EQ(content("box\\sub\\MOVED-LONG-NAME.TXT"), "letter");
  EXPECT_EQ(content("other\\KEPT-LONG-NAME.TXT"), "kept");

  dos.open("box\\sub\\new-long-name.txt", OpenMode::write).write("new");
  EXPECT_EQ(content("box\\SUB\\NEW-LONG-NAME.TXT"), "new");
  dos.remove("box\\sub\\MOVED-LONG-NAME.TXT");
  EXPECT_EQ(content("box\\sub\\moved-long-name.txt"), std::nullopt);
  EXPECT_EQ(top.read("drive/box/Sub/new-long-name.txt"), "new");
}

// A name made, renamed or removed changes what was learnt of its folder's
// names, but a folder may be reached by another path (a link to it), whose
// names are read again; so are those of a folder a link made through
// leads to.
TEST(DosOnADisk, ANameMadeIsSeenThroughEveryPathToItsFolder) {
  const TempFolder top;
  std::filesystem::create_directories(top / "drive/box");
  std::filesystem::create_directories(top / "drive/other");
  std::filesystem::create_directory_symlink("box", top / "drive/alias");
  std::filesystem::create_symlink("../other/Target-Long-Name.txt",
                                  top / "drive/box/Link-Long-Name.txt");
  OnTheDisk disk(top / "drive");
  Dos dos(disk.platform);
  const auto content = [&](const char* name) { return content_of(dos, name); };
  for (const char* name :
       {"alias\\NEW-LONG-NAME.TXT", "box\\NEW-LONG-NAME.TXT", "other\\TARGET-LONG-NAME.TXT"}) {
    EXPECT_EQ(content(name), std::nullopt) << name;
  }
  dos.open("box\\New-Long-Name.txt", OpenMode::write).write("new");
  EXPECT_EQ(content("box\\new-long-name.txt"), "new");
  EXPECT_EQ(content("alias\\new-long-name.txt"), "new");
  dos.rename("box\\new-long-name.txt", "box\\Renamed-Long-Name.txt");
  EXPECT_EQ(content("alias\\NEW-LONG-NAME.TXT"), std::nullopt);
  EXPECT_EQ(content("alias\\renamed-long-name.txt"), "new");
  dos.remove("box\\renamed-long-name.txt");
  EXPECT_EQ(content("alias\\RENAMED-LONG-NAME.TXT"), std::nullopt);
  EXPECT_EQ(content("other\\TARGET-LONG-NAME.TXT"), std::nullopt);
  dos.open("box\\link-long-name.txt", OpenMode::write).write("through");
  EXPECT_EQ(content("other\\TARGET-LONG-NAME.TXT"), "through");
  EXPECT_EQ(top.read("drive/other/Target-Long-Name.txt"), "through");
}

// What a program it starts did may have taken a folder away: the folders a
// lookup found go with it, and a name below one that is gone is a path not
// found, not a file.
TEST(DosOnADisk, AFolderAChildTookAwayIsGoneAfterIt) {
  const TempFolder top;
  std::filesystem::create_directories(top / "drive/box/sub");
  top.write("drive/box/sub/x.txt", "x");
  OnTheDisk disk(top / "drive");
  disk.m.fs.add_folder(top / "drive");  // for the child's own session check
  disk.m.launcher.install("/bin/child",
                          [&](Dos&) { std::filesystem::remove_all(top / "drive/box/sub"); });
  Dos dos(disk.platform);
  EXPECT_EQ(read_all(dos.open("box\\sub\\x.txt", OpenMode::read)), "x");
  dos.execute("/bin/child", "");
  EXPECT_EQ(code_of([&] { dos.open("box\\sub\\x.txt", OpenMode::read); }), kPathNotFound);
}

// The DOS names of links that lead out of the drive, on a real disk.
TEST(DosOnADisk, LinksOutOfTheDriveAreRefusedOrUnseen) {
  const TempFolder top;
  std::filesystem::create_directories(top / "outside/folder");
  top.write("outside/secret.txt", "secret");
  std::filesystem::create_directories(top / "drive/box");
  std::filesystem::create_symlink(top / "outside/secret.txt", top / "drive/box/Secret.txt");
  std::filesystem::create_symlink(top / "outside/new.txt", top / "drive/box/new.txt");
  std::filesystem::create_symlink(top / "outside/folder", top / "drive/box/folder");
  OnTheDisk disk(top / "drive");
  Dos dos(disk.platform);
  struct Case {
    const char* what;
    std::function<void()> operation;
    int code;
  } const cases[] = {
      {"read", [&] { dos.open("box\\secret.txt", OpenMode::read); }, kAccessDenied},
      {"write", [&] { dos.open("box\\SECRET.TXT", OpenMode::write); }, kAccessDenied},
      {"make", [&] { dos.open("box\\new.txt", OpenMode::write); }, kAccessDenied},
      {"read below", [&] { dos.open("box\\folder\\x.txt", OpenMode::read); }, kPathNotFound},
      {"make below", [&] { dos.open("box\\folder\\x.txt", OpenMode::write); }, kPathNotFound},
      {"search below", [&] { dos.find("box\\folder\\*.*"); }, kPathNotFound},
      {"go into", [&] { dos.change_directory("box\\folder"); }, kPathNotFound},
      {"remove", [&] { dos.remove("box\\secret.txt"); }, kFileNotFound},
      {"rename", [&] { dos.rename("box\\secret.txt", "box\\mine.txt"); }, kFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.operation), c.code) << c.what;
  EXPECT_TRUE(dos.find("box\\*.*").empty());
  EXPECT_EQ(top.read("outside/secret.txt"), "secret");
  EXPECT_FALSE(std::filesystem::exists(top / "outside/new.txt"));
  EXPECT_FALSE(std::filesystem::exists(top / "outside/folder/x.txt"));
}

}  // namespace
}  // namespace dos

// mbxstore on a box, and what mbxlist and mbxread then serve from it: the
// real binaries, the programs through dosrun.

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "common/config_testing.h"
#include "pktbx/version.h"
#include "tests/count_setting.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/store_box.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::StoreBox;

// Every file below a folder and what it holds.
std::map<std::string, std::string> contents(const std::string& folder) {
  // Snapshots are compared whole, before and after a command that must change nothing, so the keys
  // are paths relative to the folder. Empty folders leave no trace in the map.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string text;
    if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
      std::fclose(f);
    }
    // This runs even when the file could not be opened; it then counts as present with no text, so
    // that a file that comes or goes still shows in a comparison.
    files[fs::relative(entry.path(), folder).string()] = text;
  }
  return files;
}

// The import form: a bulletin for everyone from PA3ABC.
std::string bulletin(const std::string& subject, const std::string& body) {
  // The body has to be empty or end in a newline, because /EX is put straight after it and needs a
  // line of its own.
  return "SB ALL < PA3ABC\n" + subject + "\n" + body + "/EX\n";
}

// Imports n bulletins "Bericht FIRST" on.
void import_bulletins(const StoreBox& box, int first, int n) {
  // The subjects count from first, but mbxstore hands out the numbers. The two agree only when the
  // box's next free number is first, which callers see to.
  std::string file;
  for (int i = first; i < first + n; ++i) {
    file += bulletin("Bericht " + std::to_string(i), "Tekst " + std::to_string(i) + "\n");
  }
  box.drive().write("import.txt", file);
  const Result result = box.store({"import", box.drive() / "import.txt"});
  // A failed ASSERT leaves this helper only; the calling test runs on and fails again at its own
  // expectations.
  ASSERT_EQ(result.status, 0) << result.err;
}

// Both ends are included, so 2 to 4 gives "2", "3", "4"; a last below first gives an empty list.
std::vector<std::string> numbers_from(int first, int last) {
  std::vector<std::string> numbers;
  for (int i = first; i <= last; ++i) numbers.push_back(std::to_string(i));
  return numbers;
}

// Clean means that check ends with 0 and prints no finding at all. Tests call it after their
// changes, to see that directory file and message files still agree.
void expect_clean(const StoreBox& box) {
  const Result check = box.store({"check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
}

// The sample box of the source tree.
std::string sample_box() {
  // The path is the one the compiler was given for this source. Two steps up lead from tests/ to
  // the root of the tree; a relative path holds only when the test runs from the folder it was
  // compiled in.
  const fs::path here = std::source_location::current().file_name();
  return (here.parent_path().parent_path() / "sample" / "box").string();
}

TEST(StoreEndToEnd, TheSampleBoxListsAndReadsAnAddedMessage) {
  StoreBox box(e2e::Medium::disk);
  // The new box already has its own pkt_bx.cfg. Without overwrite_existing the copy throws at the
  // first file that exists on both sides.
  fs::copy(sample_box(), box.box(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  expect_clean(box);
  const std::map<long, std::string> before = e2e::subjects(box.menu());

  const Result added = box.add("Test", "Hallo, allemaal\n");
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "1284\n");  // one more than 1283, the highest listed and filed
  EXPECT_EQ(added.err, "");
  const std::vector<e2e::MenuLine> menu = box.menu();
  ASSERT_FALSE(menu.empty());
  // The menu runs from the newest message down, so the added one has to come first.
  EXPECT_EQ(menu.front().number, 1284);
  EXPECT_EQ(menu.front().subject, "Test");
  // The old listing plus one entry must equal the new listing, which also shows that no earlier
  // message was lost, renumbered or given another subject.
  std::map<long, std::string> expected = before;
  expected[1284] = "Test";
  EXPECT_EQ(e2e::subjects(menu), expected);

  const std::vector<std::string> lines = box.read({"1284"});
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Hallo, allemaal"), lines.end());
  expect_clean(box);
}

TEST(StoreEndToEnd, AnAddedMessageIsListedAndReadsBackAsAdded) {
  StoreBox box(e2e::Medium::disk);
  // The sender is typed in small letters on purpose: the menu below is expected to show PE1XYZ.
  ASSERT_EQ(box.store({"add", "--from", "pe1xyz", "--to", "ALL", "--subject", "Eerste", "--date",
                       "231226"},
                      "Kort\n")
                .status,
            0);
  const std::string subject = "Caf\u00e9-avond, vergadering over de nieuwe repeater \u20ac";
  // Each line tries another rule of the store: a CR LF among LF line ends, double quotes that come
  // back as single ones, and blanks that stay at the start of a line but go at its end.
  const std::string body =
      "Hallo, allemaal\n"
      "Wij vergaderen in caf\u00e9 \"De Zwaan\", om acht uur.\r\n"
      "\"Tot ziens\"\n"
      "   ingesprongen, blanks aan het eind   \n"
      "Groeten uit Z\u00fcrich 73\n";
  const Result added = box.store(
      {"add", "--from", "PA3ABC", "--to", "pd0qrs", "--subject", subject, "--date", "241226"},
      body);
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "2\n");
  const Result personal = box.store(
      {"add", "--from", "PA3ABC", "--to", "PE1XYZ", "--subject", "Onder ons", "--private"},
      "Alleen voor jou\n");
  ASSERT_EQ(personal.status, 0) << personal.err;
  EXPECT_EQ(personal.out, "3\n");

  // The private message stays out of the menu; the subject is cut to its
  // column, in code page 437.
  const std::vector<e2e::MenuLine> menu = box.menu();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].number, 2);
  EXPECT_EQ(menu[0].from, "PA3ABC");
  EXPECT_EQ(menu[0].to, "PD0QRS");
  EXPECT_EQ(menu[0].date, "241226");
  // The text left is 28 characters long. As menu() cuts blanks at the end, a column of 28 or 29
  // gives the same result; at 30 the "d" of "de" would show. The "-" after \x82 ends the escape,
  // which would otherwise take in further hex digits.
  EXPECT_EQ(menu[0].subject, "Caf\x82-avond, vergadering over");
  EXPECT_EQ(menu[1].number, 1);
  EXPECT_EQ(menu[1].from, "PE1XYZ");
  EXPECT_EQ(menu[1].subject, "Eerste");

  std::vector<std::string> lines = box.read({"2"});
  // Ten lines are the blanked To:, From, Subject, Date, an empty line and the five lines of the
  // body. The body therefore starts at index 5, which the other tests rely on too.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");  // "To:" comes before "From:", so the reader blanks it
  EXPECT_EQ(lines[1], "From: PA3ABC");
  EXPECT_EQ(lines[2], "Subject: Caf\x82-avond, vergadering over de nieuwe repeater ?");
  // The first 15 characters reach to the blank after the day. The time of day that follows differs
  // from run to run and is left out.
  EXPECT_EQ(lines[3].substr(0, 15), "Date: 24-12-26 ");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "Hallo, allemaal");
  EXPECT_EQ(lines[6], "Wij vergaderen in caf\x82 'De Zwaan', om acht uur.");
  EXPECT_EQ(lines[7], "'Tot ziens'");
  EXPECT_EQ(lines[8], "   ingesprongen, blanks aan het eind");
  EXPECT_EQ(lines[9], "Groeten uit Z\x81rich 73");

  // A private message is missing from the menu but can still be read by its number.
  lines = box.read({"3"});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "From: PA3ABC");
  EXPECT_EQ(lines[5], "Alleen voor jou");

  const Result list = box.store({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The search text stops after the two calls: message 3 was added without --date, so what follows
  // depends on the day of the run.
  EXPECT_NE(list.out.find("    3 P PA3ABC PE1XYZ "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("    2 B PA3ABC PD0QRS 241226 Caf\u00e9-avond, vergadering over  file"),
            std::string::npos)
      << list.out;
  expect_clean(box);
}

TEST(StoreEndToEnd, ThreeHundredAddsLeaveTheNewest253Listed) {
  const StoreBox box;
  std::string expired;
  // The box holds 253 messages, so adds 1 to 253 expire nothing and each of the 47 after them
  // pushes out one message, the oldest: add 254 expires 1, add 300 expires 47.
  for (int i = 1; i <= 300; ++i) {
    const Result added = box.add("Bericht " + std::to_string(i), "Tekst\n");
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_EQ(added.out, std::to_string(i) + "\n");
    expired += added.err;
  }
  std::string named;
  for (int i = 1; i <= 47; ++i) {
    named += "mbxstore: expired " + std::to_string(i) + " (PA3ABC to ALL: Bericht " +
             std::to_string(i) + ")\n";
  }
  // The error output of all 300 adds is joined and compared as one text, so the order of the
  // expiries counts, and a message named twice or too early fails as well.
  EXPECT_EQ(expired, named);

  std::map<long, std::string> expected;
  for (int i = 48; i <= 300; ++i) expected[i] = "Bericht " + std::to_string(i);
  EXPECT_EQ(e2e::subjects(box.menu()), expected);
  for (int i = 1; i <= 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "BOX/mail/%08d.MES", i);
    EXPECT_EQ(box.drive().exists(name), i >= 48) << name;
  }
  // The directory file has 128 bytes a record and two records more than there are messages: 253 +
  // 2 = 255. With three messages it is 5 * 128 = 640 bytes.
  EXPECT_EQ(box.drive().read("BOX/pkthost.dms").size(), 255u * 128);
  // The lines of both messages come back as one list; index 5 is the first body line of message
  // 48.
  EXPECT_EQ(box.read({"48", "300"})[5], "Tekst");
  expect_clean(box);
}

// More in one import than the box holds: of the old messages and the new,
// the newest 253 stay; the others of this import are never written.
TEST(StoreEndToEnd, AnImportOfMoreThanTheBoxHoldsKeepsTheNewest253) {
  const StoreBox box;
  // Ten old messages and 300 new ones make 310, and 310 - 253 = 57 have to go: the ten old ones
  // and the first 47 of the import, numbers 11 to 57.
  import_bulletins(box, 1, 10);
  std::string file;
  for (int i = 11; i <= 310; ++i) {
    file += bulletin("Bericht " + std::to_string(i), "Tekst " + std::to_string(i) + "\n");
  }
  box.drive().write("import.txt", file);
  const Result imported = box.store({"import", box.drive() / "import.txt"});
  ASSERT_EQ(imported.status, 0) << imported.err;

  std::string numbers;
  std::map<long, std::string> expected;
  for (int i = 58; i <= 310; ++i) {
    numbers += std::to_string(i) + "\n";
    expected[i] = "Bericht " + std::to_string(i);
  }
  // Standard output names only the new messages that stayed, 58 to 310. Numbers 11 to 57 were used
  // up by the import but appear only among the expired.
  EXPECT_EQ(imported.out, numbers);
  EXPECT_EQ(std::count(imported.err.begin(), imported.err.end(), '\n'), 57) << imported.err;
  EXPECT_NE(imported.err.find("mbxstore: expired 57 (PA3ABC to ALL: Bericht 57)\n"),
            std::string::npos)
      << imported.err;
  EXPECT_EQ(e2e::subjects(box.menu()), expected);
  for (int i = 1; i <= 310; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "BOX/mail/%08d.MES", i);
    // A file below 58 would mean that an old message was not deleted, or that a new one that could
    // not stay was left in the folder.
    EXPECT_EQ(box.drive().exists(name), i >= 58) << name;
  }
  EXPECT_EQ(box.read({"58", "310"})[2], "Subject: Bericht 58");
  expect_clean(box);
}

TEST(StoreEndToEnd, RemovalsThatOpenAWideGapAreBridged) {
  const StoreBox box;
  // All numbers go into one command, so the gap opens in a single change. A failed ASSERT in the
  // lambda leaves the lambda only, not the test.
  const auto remove = [&](int first, int last) {
    std::vector<std::string> words = {"remove"};
    for (const std::string& n : numbers_from(first, last)) words.push_back(n);
    const Result removed = box.store(words);
    ASSERT_EQ(removed.status, 0) << removed.err;
  };
  // Neither import goes beyond 253 messages (first 253, later 2 + 200 = 202), so the gap comes
  // from the removals alone and nothing expires.
  import_bulletins(box, 1, 253);
  remove(2, 252);
  import_bulletins(box, 254, 200);
  remove(253, 452);
  // 1 and 453 are 452 apart: one bridge carries the count on.
  EXPECT_EQ(e2e::subjects(box.menu()),
            (std::map<long, std::string>{{1, "Bericht 1"}, {453, "Bericht 453"}}));
  const Result list = box.store({"list"});
  // The bridge stands at 256, which is 255 above message 1, and 453 is another 197 on. A record
  // keeps just the low byte of its number, so one step between neighbours has to stay below 256.
  EXPECT_NE(list.out.find("  256 P"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" bridge\n"), std::string::npos) << list.out;
  expect_clean(box);

  // The next number follows the newest message, 453, and not the bridge at 256.
  ASSERT_EQ(box.add("Bericht 454", "Tekst\n").out, "454\n");
  // With 1 gone, 453 is the lowest message file, and the directory's numbers count from the lowest
  // file. Both listing and reading must still find 453 under its own number.
  ASSERT_EQ(box.store({"remove", "1"}).status, 0);
  EXPECT_EQ(e2e::subjects(box.menu()),
            (std::map<long, std::string>{{453, "Bericht 453"}, {454, "Bericht 454"}}));
  EXPECT_EQ(box.read({"453"})[2], "Subject: Bericht 453");
  expect_clean(box);
}

TEST(StoreEndToEnd, RenumberGivesTheMessagesTheNumbersOneUp) {
  const StoreBox box;
  import_bulletins(box, 1, 5);
  // Left are 1, 3 and 5, and the private message gets 6. The subjects keep the old numbers, which
  // shows where each message went: 3 becomes 2, 5 becomes 3 and 6 becomes 4.
  ASSERT_EQ(box.store({"remove", "2", "4"}).status, 0);
  ASSERT_EQ(box.store({"add", "--from", "PA3ABC", "--to", "PE1XYZ", "--subject", "Persoonlijk",
                       "--private"},
                      "Tekst 6\n")
                .out,
            "6\n");
  const Result renumbered = box.store({"renumber"});
  ASSERT_EQ(renumbered.status, 0) << renumbered.err;
  EXPECT_EQ(e2e::subjects(box.menu()),
            (std::map<long, std::string>{{1, "Bericht 1"}, {2, "Bericht 3"}, {3, "Bericht 5"}}));
  EXPECT_EQ(box.read({"2"})[5], "Tekst 3");
  // Message 4 is the private one; it is renumbered along with the others although the menu does
  // not show it, so it is checked by reading.
  EXPECT_EQ(box.read({"4"})[5], "Tekst 6");
  EXPECT_EQ(
      e2e::names_in(box.box() + "/mail"),
      (std::vector<std::string>{"00000001.MES", "00000002.MES", "00000003.MES", "00000004.MES"}));
  expect_clean(box);
  // The count goes on from the new highest number, 4, and not from the old 6. This also adds a
  // message with an empty body.
  EXPECT_EQ(box.add("Bericht 5", "").out, "5\n");
}

TEST(StoreEndToEnd, AnAddPastNumber9999AsksForRenumber) {
  const StoreBox box;
  import_bulletins(box, 1, 2);
  // As a host program may leave it: message 9999 and one more.
  fs::rename(box.box() + "/mail/00000002.MES", box.box() + "/mail/00009999.MES");
  std::string dms = box.drive().read("BOX/pkthost.dms");
  // Byte 2 of a record holds the low byte of the message number. The second record starts at 128,
  // and 9999 is 0x270F, so the byte becomes 0x0F.
  dms[128 + 2] = static_cast<char>(9999 & 0xFF);
  // The first record gets the low byte of 9899, 0xAB. The two numbers are just 100 apart, so the
  // directory needs no bridge between them.
  dms[2] = static_cast<char>((9999 - 100) & 0xFF);
  fs::rename(box.box() + "/mail/00000001.MES", box.box() + "/mail/00009899.MES");
  box.drive().write("BOX/pkthost.dms", dms);
  // This makes sure that the edited box is consistent, so that the refusal below can only come
  // from the number limit.
  expect_clean(box);

  const auto before = contents(box.box());
  const Result refused = box.add("Te hoog", "Tekst\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "mbxstore: message number 10000 would be above 9999, which the list cannot show: run "
            "'mbxstore --box " +
                box.box() + " renumber' first\n");
  // The refusal has to come before anything is written: no message file, no new record, no journal
  // left behind.
  EXPECT_EQ(contents(box.box()), before);
  // Renumbering turns 9899 and 9999 into 1 and 2, which makes room for the refused kind of add as
  // number 3.
  ASSERT_EQ(box.store({"renumber"}).status, 0);
  EXPECT_EQ(box.add("Nu wel", "Tekst\n").out, "3\n");
  EXPECT_EQ(e2e::subjects(box.menu()),
            (std::map<long, std::string>{{1, "Bericht 1"}, {2, "Bericht 2"}, {3, "Nu wel"}}));
}

TEST(StoreEndToEnd, ImportAddsTheMessagesItCanReadAndNamesTheOther) {
  const StoreBox box;
  box.drive().write("import.txt",
                    "SB ALL @ EU < PA3ABC $4711_PI8ABC\r\n"
                    "Velddag, zaterdag\r\n"
                    "Iedereen is welkom.\r\n"
                    "/EX\r\n"
                    "SP PE1XYZ PA3ABC\r\n"  // line 5: no "<" before the sender
                    "Kapot\r\n"
                    "Dit bericht wordt overgeslagen.\r\n"
                    "/EX\r\n"
                    "SP PE1XYZ < PD0QRS\r\n"
                    "Persoonlijk\r\n"
                    "Tot morgen.\r\n"
                    "/EX\r\n");
  const Result imported = box.store({"import", box.drive() / "import.txt"});
  // One unreadable message makes the status 1, yet the messages before and after it are stored.
  // The skipped one takes no number, so the third in the file becomes 2.
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.out, "1\n2\n");
  EXPECT_EQ(imported.err, "mbxstore: " + (box.drive() / "import.txt") +
                              ":5: not a message header (SP, SB or ST TO < FROM); skipped\n");
  const std::vector<e2e::MenuLine> menu = box.menu();
  // Only the SB message is listed. The SP message is private and is checked by reading it under
  // number 2.
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].number, 1);
  EXPECT_EQ(menu[0].subject, "Velddag, zaterdag");
  EXPECT_EQ(box.read({"1"})[2], "Subject: Velddag, zaterdag");
  const std::vector<std::string> personal = box.read({"2"});
  EXPECT_EQ(personal[1], "From: PD0QRS");
  EXPECT_EQ(personal[5], "Tot morgen.");
  expect_clean(box);
}

// A text with "@" standing for the drive's folder.
std::string at_drive(std::string text, const StoreBox& box) {
  // The case table below is filled before its boxes exist, so a path can be put in only when the
  // loop has made the box.
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
    text.replace(at, 1, box.drive().path());
  }
  return text;
}

TEST(StoreEndToEnd, CheckNamesWhatIsWrongAndChangesNothing) {
  using Damage = std::function<void(const StoreBox&)>;
  const auto write = [](std::string name, std::string text) {
    // The copies in [=] are needed: name and text are parameters of write and are gone by the time
    // the damage is done.
    return [=](const StoreBox& box) { box.drive().write(name, text); };
  };
  // Each row is one kind of damage, further words for check and the finding expected. An empty
  // finding stands for a box that check has to pass without a word.
  const struct {
    const char* name;
    Damage damage;
    std::vector<std::string> words;
    std::string finding;  // a line of the output; "" for none
  } cases[] = {
      {"a kept box", [](const StoreBox&) {}, {}, ""},
      {"the drive named", [](const StoreBox&) {}, {"--drive", "C=@"}, ""},
      {"another mailbox",
       write("BOX/pkt_bx.cfg", common::testing::config_file("C:\\ELDERS")),
       {},
       "pkt_bx.cfg: the mailbox directory C:\\ELDERS is not this folder below any folder above "
       "it"},
      {"the box below another drive",
       [](const StoreBox&) {},
       {"--drive", "C=@/BOX/mail"},
       "pkt_bx.cfg: the mailbox directory C:\\BOX is @/BOX/mail/BOX with drive C at @/BOX/mail, "
       "not this folder"},
      {"no configuration",
       [](const StoreBox& box) { box.drive().remove("BOX/pkt_bx.cfg"); },
       {},
       "pkt_bx.cfg: missing"},
      {"a file without a record",
       write("BOX/mail/00000009.MES", "From: PA3ABC\r\n"),
       {},
       "mail/00000009.MES: a message file without a record"},
      {"a record without a file",
       [](const StoreBox& box) { box.drive().remove("BOX/mail/00000002.MES"); },
       {},
       "pkthost.dms: record 2 (number 2): no message file 00000002.MES"},
      {"a wrong number byte",
       [](const StoreBox& box) {
         std::string dms = box.drive().read("BOX/pkthost.dms");
         // The byte was 1, the low byte of message 1. The files stay as they are, so only the
         // directory disagrees with them.
         dms[2] = 7;
         box.drive().write("BOX/pkthost.dms", dms);
       },
       {},
       "pkthost.dms: record 1: number byte 7, but the lowest message file 00000001.MES makes "
       "it 1"},
      {"a name no listing shows",
       write("BOX/mail/00000003.MES.bak", "x"),
       {},
       "mail/00000003.MES.bak: not in 8.3 form, so no DOS program sees it"},
      {"a listed name of no message",
       write("BOX/mail/ABC.MES", "x"),
       {},
       "mail/ABC.MES: not a message file (eight digits and .MES), yet the list builder lists it"},
      {"a cut directory file",
       [](const StoreBox& box) {
         // Three messages give 5 * 128 = 640 bytes; the five added ones make 645, which ends in
         // the middle of a record.
         box.drive().write("BOX/pkthost.dms", box.drive().read("BOX/pkthost.dms") + "12345");
       },
       {},
       "pkthost.dms: its length 645 is no multiple of 128"},
      {"a half-done change",
       write("BOX/mbxstore.journal",
             "mbxstore journal 1\nput 00000004.MES\ndirectory\nready\ncommit\n"),
       {},
       "mbxstore.journal: a half-done change (writes 00000004.MES, rewrites pkthost.dms); the "
       "next changing command finishes it"},
  };
  // A new box for each row keeps one damage from showing up in the findings of the next.
  for (const auto& c : cases) {
    const StoreBox box;
    import_bulletins(box, 1, 3);
    c.damage(box);
    std::vector<std::string> words = {"check"};
    for (std::string word : c.words) words.push_back(at_drive(word, box));
    // The snapshot is taken after the damage and covers the whole drive, so a repair by check, or
    // a file it left beside the box, would show.
    const auto before = contents(box.drive().path());
    const Result check = box.store(words);
    const std::string finding = at_drive(c.finding, box);
    if (finding.empty()) {
      EXPECT_EQ(check.status, 0) << c.name;
      EXPECT_EQ(check.out, "") << c.name;
    } else {
      EXPECT_EQ(check.status, 1) << c.name;
      // The line breaks put around both texts make the finding match a whole line only, also when
      // it is the first. Other findings may stand beside it, since one damage can have several
      // effects.
      EXPECT_NE(("\n" + check.out).find("\n" + finding + "\n"), std::string::npos)
          << c.name << ":\n"
          << check.out;
    }
    EXPECT_EQ(check.err, "") << c.name;
    EXPECT_EQ(contents(box.drive().path()), before) << c.name;
  }
}

// A date as add --date takes it, some days before today.
std::string days_ago(int days) {
  // A day counts as 24 hours, so across a change of summer time the date can come out one day off.
  // The dates used below lie ten days or more from the 30-day limit, so that does not matter.
  const time_t then = ::time(nullptr) - static_cast<time_t>(days) * 24 * 3600;
  struct tm local {};
  ::localtime_r(&then, &local);
  char text[32];
  // Day, month and year in two digits each. tm_mon counts from 0 and tm_year from 1900, so the
  // year 2026 is kept as 126 and printed as 26.
  std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100);
  return text;
}

TEST(StoreEndToEnd, ExpireKeepsTheRecentOrTheNewestMessages) {
  const StoreBox box;
  // Only the first element names std::pair: the loop takes its element type from that one, and the
  // bare braces of the others are converted to it.
  for (const auto& [subject, date] :
       {std::pair{"Oud", days_ago(40)}, {"Recent", days_ago(10)}, {"Vandaag", days_ago(0)}}) {
    ASSERT_EQ(
        box.store({"add", "--from", "PA3ABC", "--to", "ALL", "--subject", subject, "--date", date},
                  "Tekst\n")
            .status,
        0);
  }
  // Of the ages 40, 10 and 0 days only the first is over 30, so this goes by date. The --keep
  // below goes by count and takes a message that is only ten days old.
  Result expired = box.store({"expire", "--older-than", "30"});
  EXPECT_EQ(expired.status, 0);
  EXPECT_EQ(expired.err, "mbxstore: expired 1 (PA3ABC to ALL: Oud)\n");
  EXPECT_EQ(e2e::subjects(box.menu()),
            (std::map<long, std::string>{{2, "Recent"}, {3, "Vandaag"}}));
  expired = box.store({"expire", "--keep", "1"});
  EXPECT_EQ(expired.err, "mbxstore: expired 2 (PA3ABC to ALL: Recent)\n");
  EXPECT_EQ(e2e::subjects(box.menu()), (std::map<long, std::string>{{3, "Vandaag"}}));
  EXPECT_FALSE(box.drive().exists("BOX/mail/00000002.MES"));
  expect_clean(box);
}

TEST(StoreEndToEnd, SaysItsVersionItsUseAndWhatFailed) {
  const StoreBox box;
  import_bulletins(box, 1, 2);
  Result result = e2e::run("mbxstore", {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "mbxstore (pktbx) " + std::string(pktbx::kVersion) + "\n");
  result = e2e::run("mbxstore", {"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("Usage: mbxstore --box HOSTDIR COMMAND")) << result.out;
  EXPECT_EQ(result.err, "");

  // Taken once for all rows: none of the failing commands may leave a change, and the comparison
  // comes after the last of them.
  const auto before = contents(box.box());
  const struct {
    std::vector<std::string> words;
    std::string input;
    int status;
    std::string err;
  } cases[] = {
      {{"list"}, "", 2, "mbxstore: --box HOSTDIR is missing (see mbxstore --help)\n"},
      {{"--box", box.box(), "add", "--from", "PA3ABC", "--subject", "x"},
       "",
       2,
       "mbxstore: add: --to is missing (see mbxstore --help)\n"},
      {{"--box", "/nonexistent/box", "list"},
       "",
       1,
       "mbxstore: /nonexistent/box: No such file or directory\n"},
      {{"--box", box.box(), "remove", "1", "77"},
       "",
       1,
       "mbxstore: no message 77 in pkthost.dms\n"},
      {{"--box", box.box(), "add", "--from", "PA3ABC", "--to", "ALL", "--subject", "Groot"},
       std::string(1024 * 1024 + 1, 'x'),
       1,
       "mbxstore: the body is larger than 1 MiB\n"},
      {{"--box", box.box(), "import", box.drive() / "missing.txt"},
       "",
       1,
       "mbxstore: " + (box.drive() / "missing.txt") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // Each row runs twice. This run gives the exit status but sends the output to /dev/null; the
    // one through the shell below catches the text.
    const e2e::Ended ended =
        e2e::run_from_file(e2e::bin_dir() + "/mbxstore", c.words, box.input_file(c.input));
    EXPECT_EQ(ended.status, c.status) << c.err;
    // The text itself, through a pipe.
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" < \"$IN\" 2>&1",
                                      e2e::bin_dir() + "/mbxstore"};
    // The shell takes the word after the script as $0, the program, and those added here as "$@",
    // so they arrive unchanged, blanks and all.
    words.insert(words.end(), c.words.begin(), c.words.end());
    e2e::RunOptions options;
    // The path goes in through the environment, so the script needs no quoting of it. As 2>&1
    // joins both outputs, the comparison also shows that nothing else was printed.
    options.env["IN"] = box.input_file(c.input);
    EXPECT_EQ(e2e::run("/bin/sh", words, options).out, c.err);
  }
  // This covers "remove 1 77" as well: message 1 exists, but as 77 does not, neither may be
  // removed.
  EXPECT_EQ(contents(box.box()), before);
}

// The drive lock of a folder, held as a program run holds it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Without LOCK_NB the call waits until the lock is free, so once the constructor returns the
    // lock is held.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + folder);
  }
  // Closing the only descriptor of the open file gives up the lock; no LOCK_UN is needed.
  ~HeldLock() { ::close(fd_); }
  // A copy would hold the same descriptor, and the first of the two to go would drop the lock
  // under the other and leave it a closed descriptor.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

TEST(StoreEndToEnd, WaitsForTheDriveLockOfTheBox) {
  const StoreBox box;
  // A session whose drive C is the folder above the box.
  auto lock = std::make_unique<HeldLock>(box.drive().path());
  const auto start = std::chrono::steady_clock::now();
  // The lock has to go from another thread, because the add below blocks this one until mbxstore
  // ends.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    lock.reset();
  });
  const Result added = box.add("Na het wachten", "Tekst\n");
  // The thread uses the local lock by reference and must have ended before that goes away; a
  // std::thread destroyed without a join ends the whole program.
  release.join();
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(e2e::subjects(box.menu()), (std::map<long, std::string>{{1, "Na het wachten"}}));
}

// Anyone may open a folder others may read, and hold its lock as long as
// they like: a box in a folder closed to them neither waits for it in
// mbxstore nor in a run (either would end busy, or hang, if it did).
TEST(StoreEndToEnd, AStrangersLockOnAnOpenFolderAboveTheBoxDelaysNothing) {
  const StoreBox box(e2e::Medium::open);
  // Closed to others, the box no longer shares its lock with strangers, while the folder above it
  // stays open to them.
  fs::permissions(box.box(), fs::perms(0700));
  const HeldLock stranger(box.drive().path());
  const Result added = box.add("Ondanks het slot", "Tekst\n");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(e2e::subjects(box.menu()), (std::map<long, std::string>{{1, "Ondanks het slot"}}));
}

TEST(StoreEndToEnd, GivesUpWhenTheBoxIsBusyFor20Seconds) {
  const StoreBox box;
  // This must come before the lock, or the import itself would wait for it.
  import_bulletins(box, 1, 1);
  const HeldLock lock(box.box());
  // A flock binds only programs that ask for it, so the files can still be read for the snapshots
  // while it is held.
  const auto before = contents(box.box());
  const auto start = std::chrono::steady_clock::now();
  const Result added = box.add("Te laat", "Tekst\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(added.status, 1);
  // The message names the box by its real path, so links in the path of the temporary folder have
  // to be resolved for the comparison.
  EXPECT_EQ(added.err, "mbxstore: the box is busy: another program has held " +
                           fs::canonical(box.box()).string() + " for 20 s\n");
  EXPECT_EQ(contents(box.box()), before);
}

TEST(StoreEndToEnd, EightProcessesAddingAtOnceEachGetNumbersOfTheirOwn) {
  const StoreBox box;
  constexpr int kProcesses = 8;
  constexpr int kEach = 25;
  // The outer vector has its full size before the threads start and each thread appends to its own
  // element only, so no mutex is needed.
  std::vector<std::vector<Result>> results(kProcesses);
  std::vector<std::thread> processes;
  for (int p = 0; p < kProcesses; ++p) {
    // p is captured by value, because the loop changes it while the threads run.
    processes.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        results[p].push_back(
            box.add("P" + std::to_string(p) + " nr " + std::to_string(i), "Tekst\n"));
      }
    });
  }
  for (std::thread& process : processes) process.join();

  std::map<long, std::string> expected;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEach; ++i) {
      const Result& added = results[p][i];
      ASSERT_EQ(added.status, 0) << added.err;
      // 8 * 25 = 200 messages stay below the 253 the box holds, so an add has nothing to expire or
      // report.
      EXPECT_EQ(added.err, "");
      const long number = std::stol(added.out);
      // emplace does not replace an entry; it returns false in second when the number is taken,
      // which means that two processes got the same one.
      EXPECT_TRUE(
          expected.emplace(number, "P" + std::to_string(p) + " nr " + std::to_string(i)).second)
          << "number " << number << " given twice";
    }
  }
  EXPECT_EQ(expected.size(), 200u);
  // 200 different numbers with 1 the lowest and 200 the highest leave no gap: not one number was
  // lost to a collision.
  EXPECT_EQ(expected.begin()->first, 1);
  EXPECT_EQ(expected.rbegin()->first, 200);
  EXPECT_EQ(e2e::subjects(box.menu()), expected);
  expect_clean(box);
}

// Writers and the gate's readers on one box at once: every add gets in and
// every reader gets exactly the message it asked for, each time.
TEST(StoreEndToEnd, EightWritersBesideEightReadersThroughTheGateAllGetTheirTurn) {
  const StoreBox box;
  // Message 1 is the one all readers ask for. With the 200 adds the box holds 201 messages, below
  // 253, so it cannot expire during the test.
  import_bulletins(box, 1, 1);
  std::string reading;
  // The text is taken through mbxread before any writer starts and serves as the pattern to count
  // in what the gate sends.
  for (const std::string& line : box.read({"1"})) reading += line + "\r\n";
  constexpr int kWriters = 8;
  constexpr int kAdds = 25;
  constexpr int kReaders = 8;
  constexpr int kReads = 10;
  const e2e::TempDir sessions;
  std::vector<std::unique_ptr<e2e::GateUser>> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(std::make_unique<e2e::GateUser>(
        e2e::bin_dir() + "/mbxgate",
        std::vector<std::string>{"--drive", "C=" + box.drive().path(), "--cd", "C:\\BOX"},
        e2e::Wire::pipes,
        std::map<std::string, std::string>{{"TMPDIR", sessions.path()}, {"PATH", "/nonexistent"}}));
    std::string typed;
    // All commands are typed ahead in one go, so the readers work through them while the writers
    // started below are adding.
    for (int i = 0; i < kReads; ++i) typed += "//lees 1\r";
    readers.back()->type(typed + "//bye\r");
    readers.back()->stop_typing();
  }
  std::vector<std::vector<Result>> added(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kAdds; ++i) added[w].push_back(box.add("W" + std::to_string(w), "T\n"));
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::set<std::string> numbers;
  for (const std::vector<Result>& results : added) {
    for (const Result& result : results) {
      EXPECT_EQ(result.status, 0) << result.err;
      numbers.insert(result.out);
    }
  }
  // Each output is a number and a newline, so as many different texts as adds means that no number
  // was given twice.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kWriters * kAdds));
  for (const std::unique_ptr<e2e::GateUser>& reader : readers) {
    const std::string& out = reader->read_to_end(std::chrono::seconds(120));
    EXPECT_EQ(reader->wait(), 0);
    int found = 0;
    // The search goes on one character behind each hit. A message that came torn or mixed with
    // another does not match, so the count falls short of the ten reads.
    for (std::size_t at = 0; (at = out.find(reading, at)) != std::string::npos; at += 1) ++found;
    EXPECT_EQ(found, kReads) << out;
  }
}

// What a message file of the kill test holds: the header (any date) and the body.
bool whole(const std::string& file, const std::string& subject, const std::string& body) {
  const std::string head = "To: ALL\r\nFrom: PA3ABC\r\nSubject: " + subject + "\r\nDate: ";
  std::string lines;
  // The body was given with LF line ends and is stored with CR LF, so it is turned the same way
  // before the comparison.
  for (const char c : body) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The date in the text only gives the length: 14 characters of day and time and four of line
  // ends, 18 in all.
  const std::size_t date = std::string("21-12-26 03:14\r\n\r\n").size();
  // The size goes first: it makes the position in compare valid, and with start, line ends and
  // tail checked too, only the 14 characters of the date are left open.
  return file.size() == head.size() + date + lines.size() && file.starts_with(head) &&
         file.compare(head.size() + 14, 4, "\r\n\r\n") == 0 && file.ends_with(lines);
}

// Whole lines are added until the size is reached, so the text may be up to one line longer and
// ends in a newline, as bulletin() needs. The tag in each line makes a mix of two messages show.
std::string body_of(int tag, std::size_t size) {
  std::string body;
  for (int line = 1; body.size() < size; ++line) {
    body += "Regel " + std::to_string(line) + " van bericht " + std::to_string(tag) + "\n";
  }
  return body;
}

TEST(StoreEndToEnd, AKillAtAnyMomentLeavesEveryMessageWholeOrGone) {
  const int kills = e2e::count_setting("PKTBX_STORE_KILLS", 200);
  // On the disk, where the change waits for the disk at each step, so that
  // more of the kills fall inside it.
  const StoreBox box(e2e::Medium::disk);
  const unsigned seed = std::random_device{}();
  // The trace prints the seed with each failure. It repeats the choice of commands, sizes and
  // delays, but not the exact point at which a kill hits the program.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::map<std::string, std::string> bodies;  // by subject

  // 250 messages to begin with, so that adds soon expire the oldest.
  std::string file;
  // A tag is used for one message only, so a subject points to one body for the whole test,
  // whatever number mbxstore gives the message.
  int next_tag = 1;
  for (; next_tag <= 250; ++next_tag) {
    const std::string subject = "Bericht " + std::to_string(next_tag);
    bodies[subject] = body_of(next_tag, 2000);
    file += bulletin(subject, bodies[subject]);
  }
  box.drive().write("import.txt", file);
  ASSERT_EQ(box.store({"import", box.drive() / "import.txt"}).status, 0);

  const std::string mbxstore = e2e::bin_dir() + "/mbxstore";
  const auto add_words = [&](const std::string& subject) {
    return std::vector<std::string>{"--box", box.box(), "add",       "--from", "PA3ABC",
                                    "--to",  "ALL",     "--subject", subject};
  };
  // How long a whole command of each kind takes here, to kill within it:
  // the last whole run's time. The change comes at the end of a run, after
  // the start, the lock and the reading.
  std::map<bool, std::chrono::microseconds> spans;  // by adding
  // These three whole runs also bring the box from 250 to 253 messages, so from then on an add
  // expires the oldest unless a remove made room.
  for (int i = 0; i < 3; ++i) {
    const std::string subject = "Bericht " + std::to_string(next_tag);
    bodies[subject] = body_of(next_tag++, 64 * 1024);
    const e2e::Ended ended =
        e2e::run_from_file(mbxstore, add_words(subject), box.input_file(bodies[subject]));
    ASSERT_EQ(ended.status, 0);
    // Removals have not been timed yet, so they start with the time of an add; the first one that
    // ends before its kill puts that right.
    spans[true] = spans[false] = ended.took;
  }
  const auto delay_within = [&](std::chrono::microseconds span) {
    const long whole = span.count();
    // Half of the delays are drawn from the whole span and half from its second half, so three in
    // four fall late in the run, where the change is made, and the start is still hit now and
    // then.
    const long from = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 0 : whole / 2;
    return std::chrono::microseconds(std::uniform_int_distribution<long>(from, whole)(random));
  };

  // Every listed message whole under its number; a check that finds
  // nothing, or the half-done change and what follows from it.
  const auto served_right = [&](const std::string& when) -> std::map<long, std::string> {
    const std::vector<e2e::MenuLine> menu = box.menu();
    for (const e2e::MenuLine& line : menu) {
      char name[32];
      std::snprintf(name, sizeof name, "BOX/mail/%08ld.MES", line.number);
      if (!box.drive().exists(name)) {
        // A failure is recorded and the loop goes on: ASSERT cannot be used in a lambda that
        // returns a value, and the other lines still need their check.
        ADD_FAILURE() << when << ": " << line.subject << " has no file";
        continue;
      }
      // This test has to come before bodies[...], which would add an empty body for an unknown
      // subject.
      if (!bodies.contains(line.subject)) {
        ADD_FAILURE() << when << ": " << line.subject << " was never added";
        continue;
      }
      EXPECT_TRUE(whole(box.drive().read(name), line.subject, bodies[line.subject]))
          << when << ": " << name << " is not " << line.subject;
    }
    const Result check = box.store({"check"});
    // After a kill check may find fault, but only when a journal explains it; damage without a
    // journal could not be finished by a later command.
    if (check.status != 0) {
      EXPECT_NE(check.out.find("mbxstore.journal: a half-done change"), std::string::npos)
          << when << ":\n"
          << check.out;
    }
    return e2e::subjects(menu);
  };

  // The listing at the last settled moment; victims are picked from it and losses are judged
  // against it, until the next settling replaces it.
  std::map<long, std::string> seen = served_right("at the start");
  std::set<std::string> targeted;  // removes since the last look
  int adds = 0;                    // adds since then, each of which may expire the oldest
  for (int k = 0; k < kills; ++k) {
    const std::string when = "kill " + std::to_string(k);
    // Six commands in ten add. With fewer than ten messages in the last listing it always adds, so
    // there is a victim to pick below.
    const bool adding = std::uniform_int_distribution<int>(0, 9)(random) < 6 || seen.size() < 10;
    std::vector<std::string> words;
    std::string input;
    if (adding) {
      const std::string subject = "Bericht " + std::to_string(next_tag);
      // The body is noted before the run, because an add that is killed may still have stored its
      // message.
      bodies[subject] =
          body_of(next_tag++, std::uniform_int_distribution<std::size_t>(1, 64 * 1024)(random));
      words = add_words(subject);
      input = bodies[subject];
      ++adds;
    } else {
      // The lowest now and then: that changes the base of the numbering.
      auto victim = seen.begin();
      // Three times in four the victim is drawn from the whole listing, otherwise it stays the
      // lowest. It may have gone since that listing; the remove then fails, which is allowed here.
      if (std::uniform_int_distribution<int>(0, 3)(random) != 0) {
        std::advance(victim,
                     std::uniform_int_distribution<std::size_t>(0, seen.size() - 1)(random));
      }
      words = {"--box", box.box(), "remove", std::to_string(victim->first)};
      // Noted whatever becomes of the command, since a killed remove may still take effect when
      // its change is finished later.
      targeted.insert(victim->second);
    }
    const e2e::Ended ended =
        e2e::run_from_file(mbxstore, words, box.input_file(input), delay_within(spans[adding]));
    // Only a run that ended well before its kill tells how long a whole one takes; a killed one
    // has status 137 (128 + 9) and a shortened time.
    if (ended.status == 0) spans[adding] = ended.took;
    served_right(when);

    // Settling comes after every fourth kill and after the last. In between, the next add or
    // remove meets the half-done change itself, and may be killed while finishing it.
    if (k % 4 == 3 || k + 1 == kills) {
      // A changing command that changes nothing itself finishes what the
      // kill left, and then the box is clean.
      const Result settled = box.store({"expire", "--keep", "1000"});
      ASSERT_EQ(settled.status, 0) << when << ": " << settled.err;
      expect_clean(box);
      const std::map<long, std::string> now = served_right(when + ", settled");
      // Gone are only messages a remove named, and the oldest an add expired.
      // A number that went may come back for a message added since (when
      // the newest went, mbxstore may give its number to the next add), but
      // never for one that was there before.
      std::set<std::string> before;
      for (const auto& [number, subject] : seen) before.insert(subject);
      std::size_t oldest = 0;
      for (const auto& [number, subject] : seen) {
        // The map runs from the lowest number up and an add can push out one message at most, so
        // after three adds only the first three entries may be missing without a remove.
        const bool old = oldest++ < static_cast<std::size_t>(adds);
        const auto there = now.find(number);
        // Same number and same subject means that the message is still in its place, and only the
        // others need an explanation.
        if (there != now.end() && there->second == subject) continue;
        EXPECT_TRUE(targeted.contains(subject) || old) << when << ": lost " << subject;
        if (there != now.end()) {
          EXPECT_FALSE(before.contains(there->second))
              << when << ": " << there->second << " moved to the number of " << subject;
        }
      }
      seen = now;
      targeted.clear();
      adds = 0;
    }
  }
  // Every file there is whole, listed or not.
  for (const std::string& name : e2e::names_in(box.box() + "/mail")) {
    const std::string text = box.drive().read("BOX/mail/" + name);
    // The 9 is the length of "Subject: ". The subject in the file tells which body it must hold,
    // without going by the number in its name.
    const std::size_t at = text.find("Subject: ") + 9;
    const std::string subject = text.substr(at, text.find("\r\n", at) - at);
    EXPECT_TRUE(whole(text, subject, bodies[subject])) << name;
  }
  // At the end the newest message is also read through mbxread, to show that after all the kills
  // its number still leads to the right file.
  EXPECT_EQ(box.read({std::to_string(seen.rbegin()->first)})[2],
            "Subject: " + seen.rbegin()->second);
}

}  // namespace

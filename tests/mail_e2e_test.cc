// Real mail and repeated imports through mbxstore, read back through
// mbxlist and mbxread: the fixtures in tests/mail/ stand for what a sysop's
// mailer hands over.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <source_location>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run.h"
#include "tests/store_box.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::StoreBox;

// The path is the one the compiler was given for this source, so the fixtures are read from the
// source tree: tests/mail_e2e_test.cc gives tests/mail/plain.eml. When that path is relative, the
// test has to run in the folder it is relative to.
std::string fixture(const std::string& name) {
  const fs::path here = std::source_location::current().file_name();
  return (here.parent_path() / "mail" / name).string();
}

// Binary, so that carriage returns and code page 437 bytes come through unchanged. A file that
// cannot be opened gives "", not a failure.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below a folder and what it holds.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // The relative path is the key and the map sorts by it, so two snapshots compare equal
      // whatever order the folder is walked in. Empty folders, modes and times are not part of a
      // snapshot.
      files[fs::relative(entry.path(), folder).string()] = file_text(entry.path());
    }
  }
  return files;
}

// One message, in the order the fixture holds them, oldest first. The body may stop short of the
// full text, as only the lines given here are compared.
struct Expected {
  std::string from;
  std::string subject;            // code page 437, as the menu lists it
  std::vector<std::string> body;  // the first lines mbxread shows, code page 437
};

TEST(MailEndToEnd, EachRealMailReadsBackAsPlainTextInCodePage437) {
  // In the texts below, literals such as "na\x8b" "ef" are split because a \x escape takes in
  // every hex digit after it, and the e and f would become part of the number. In code page 437,
  // \x82 is é, \x87 ç, \x8b ï and \x9c the pound sign.
  const struct {
    const char* file;
    std::vector<Expected> messages;  // none: refused
    // The reason as it stands between ":1: " and "; skipped" on standard error. It is read only
    // when messages is empty, so it must be set there and may be nullptr elsewhere.
    const char* refusal;
  } cases[] = {
      {"plain.eml",
       {{"PA3ABC",
         "Vergadering vrijdag",
         {"Vrijdag om acht uur in het clubhuis.", "Neem je QSL-kaarten mee.", "", "73 de Piet"}}},
       nullptr},
      {"utf8-qp.eml",
       {{"PE1XYZ",
         "Koffie",
         {"Caf\x82 gar\x87on na\x8b"
          "ef \x9c 5",
          "Een lange regel die met een zachte regelbreuk verder gaat."}}},
       nullptr},
      {"latin1-b64.eml",
       {{"ON4ABC",
         "Groeten uit Gent",
         {"Caf\x82 gar\x87on na\x8b"
          "ef \x9c 5",
          "Tweede regel."}}},
       nullptr},
      {"multipart-pdf.eml",
       {{"PD0QRS",
         "Schema van de antenne",
         {"Het schema zit in de bijlage.", "", "[bijlage weggelaten: schema.pdf, 784 bytes]"}}},
       nullptr},
      {"html-only.eml", {}, "an HTML-only mail, which the box cannot show; send it as plain text"},
      {"encoded-subject.eml",
       {{"PA0REN", "Caf\x82 op de hoek \x9c", {"Zie het onderwerp."}}},
       nullptr},
      {"three.mbox",
       {{"PA3ABC",
         "Eerste",
         {"Eerste bericht.", "", "From the committee: dit blijft in het eerste bericht.",
          "From een geciteerde regel."}},
        {"PE1XYZ", "Tweede", {"Tweede bericht."}},
        {"PD0QRS",
         "Derde",
         {"Derde bericht, na\x8b"
          "ef."}}},
       nullptr},
      {"crlf.mbox",
       {{"PA3ABC", "Kerst", {"Prettige kerstdagen, caf\x82."}},
        {"PE1XYZ", "Ook kerst", {"Ook van mij."}}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case needs a box of its own: the numbers are expected to start at 1, and a message
    // taken in an earlier case would be skipped as a duplicate.
    const StoreBox box;
    const Result imported = box.store({"import", fixture(c.file)});
    if (c.messages.empty()) {
      EXPECT_EQ(imported.status, 1);
      EXPECT_EQ(imported.out, "");
      EXPECT_EQ(imported.err, "mbxstore: " + fixture(c.file) + ":1: " + c.refusal + "; skipped\n");
      EXPECT_TRUE(box.menu().empty());
      continue;
    }
    // A failed ASSERT leaves the whole test, so the fixtures after this one are not tried then;
    // the trace names the one that failed.
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    const std::vector<e2e::MenuLine> menu = box.menu();
    // Must hold before the loop, which indexes the menu by the position of the expected message.
    ASSERT_EQ(menu.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      const Expected& expected = c.messages[i];
      // Each turn looks at two messages. For three.mbox, i = 0 finds number 3, "Derde", on the
      // first menu line, while mbxread is asked for number 1, "Eerste". Over the whole loop every
      // message is checked both ways.
      const long number = static_cast<long>(c.messages.size() - i);  // newest first
      const e2e::MenuLine& line = menu[i];
      EXPECT_EQ(line.number, number);
      EXPECT_EQ(c.messages[number - 1].subject, line.subject);
      const std::vector<std::string> read = box.read({std::to_string(i + 1)});
      // Five lines come before the body: a blank one, From, Subject, one not compared here, and
      // another blank. The reader may add lines after the body, hence "at least".
      ASSERT_GE(read.size(), 5 + expected.body.size());
      EXPECT_EQ(read[0], "");  // the reader blanks what comes before From:
      EXPECT_EQ(read[1], "From: " + expected.from);
      EXPECT_EQ(read[2], "Subject: " + expected.subject);
      EXPECT_EQ(read[4], "");
      for (std::size_t l = 0; l < expected.body.size(); ++l) {
        EXPECT_EQ(read[5 + l], expected.body[l]) << "line " << l;
      }
    }
    // Importing it again adds nothing.
    const auto before = contents(box.box());
    const Result again = box.store({"import", fixture(c.file)});
    // A duplicate is skipped with a note on standard error, and does not make the import fail.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("was taken before (message 1); skipped"), std::string::npos)
        << again.err;
    // Byte for byte, so the second import may not even rewrite one of the box's own records
    // differently.
    EXPECT_EQ(contents(box.box()), before);
  }
}

// The same mail is imported twice: refused without --from, then taken with it. That it becomes
// number 1 shows that the refused attempt neither used up a number nor marked the mail as taken.
TEST(MailEndToEnd, AMailIsDatedByItsDateHeaderAndTakesFromToAndPrivate) {
  const StoreBox box;
  // The sender's address is no callsign: --from names the sender.
  // As a mailer hands it to a command: after an mbox's "From " line.
  const std::string mail =
      "From secretaris@example.nl Sat Dec 12 12:00:01 2026\n"
      "From: Secretaris <secretaris@example.nl>\n"
      "Date: Sat, 12 Dec 2026 12:00:00 +0000\n"
      "Subject: Contributie\n"
      "\n"
      "Graag voor 1 januari.\n";
  Result result = box.store({"import", "--format", "mail", "-"}, mail);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "mbxstore: stdin:2: the sender's address is no callsign; give --from CALL; skipped\n");
  result = box.store(
      {"import", "--format", "mail", "--from", "pi8abc", "--to", "pe1xyz", "--private", "-"}, mail);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "1\n");
  const Result list = box.store({"list"});
  // The callsigns were given in lower case and are listed in upper case. The 58 characters run to
  // the end of the padded subject; whatever follows is not compared.
  EXPECT_EQ(list.out.substr(0, 58), "    1 P PI8ABC PE1XYZ 121226 Contributie                  ");
  EXPECT_EQ(box.read({"1"})[3].substr(0, 14), "Date: 12-12-26");
}

TEST(MailEndToEnd, ImportRefusesWhatFitsNoFormAndEndlessInputAtOnce) {
  const StoreBox box;
  box.drive().write("tekst.txt", "Zomaar wat tekst\nzonder kop.\n");
  const struct {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{"import", box.drive() / "tekst.txt"},
       box.drive() / "tekst.txt" + ": not a BBS import file, a mail or an mbox"},
      {{"import", "--format", "mbox", box.drive() / "tekst.txt"},
       box.drive() / "tekst.txt" + ": not an mbox (each mail after a line \"From SENDER DATE\")"},
      {{"import", "/dev/zero"},
       "/dev/zero:1: a line longer than 1 MiB, which no import form holds"},
      {{"import", "--format", "bbs", "/dev/zero"},
       "/dev/zero:1: a line longer than 1 MiB, which no import form holds"},
  };
  // One snapshot serves all the imports below: it is compared once, at the end, so none of them
  // may have changed the box.
  const auto before = contents(box.box());
  for (const auto& c : cases) {
    // /dev/zero never ends and holds no line end, so this returns only because the import gives up
    // on a line past 1 MiB instead of reading on for its end.
    const Result result = box.store(c.words);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "mbxstore: " + c.says + "\n");
  }
  // An empty file holds no message, and is no fault.
  const Result empty = box.store({"import", "-"}, "\n\n");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out + empty.err, "");
  EXPECT_EQ(contents(box.box()), before);
}

// A BBS bulletin forwarded through two stations.
std::string forwarded(const std::string& bid, const std::string& subject) {
  // Six lines a bulletin, which the line number expected in the test below relies on. The routing
  // lines run from the newest, 16 December 09:30, to the oldest, 15 December 12:00.
  return "SB ALL @ EU < PA3ABC $" + bid + "\n" + subject +
         "\nR:261216/0930Z @:PI8XYZ.#NH.NLD.EU\nR:261215/1200Z @:PI8ABC.#NH.NLD.EU\nTekst\n/EX\n";
}

TEST(MailEndToEnd, ABulletinIsDatedByItsOldestRoutingLineAndTakenOnce) {
  const StoreBox box;
  // The third has the identifier of the first in lower case, and must count as the same bulletin
  // in spite of its other subject.
  box.drive().write("a.txt", forwarded("4711_PI8ABC", "Velddag") +
                                 forwarded("4712_PI8ABC", "Contest") +
                                 forwarded("4711_pi8abc", "Velddag nog eens"));
  Result result = box.store({"import", box.drive() / "a.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "1\n2\n");
  EXPECT_EQ(result.err, "mbxstore: " + (box.drive() / "a.txt") +
                            ":13: $4711_PI8ABC comes twice in this import; skipped\n");
  const std::vector<e2e::MenuLine> menu = box.menu();
  ASSERT_EQ(menu.size(), 2u);
  // Day, month, year: 15 December 2026, from the second routing line and not the first.
  EXPECT_EQ(menu[0].date, "151226");
  EXPECT_EQ(box.read({"1"})[3], "Date: 15-12-26 12:00");

  const auto before = contents(box.box());
  result = box.store({"import", box.drive() / "a.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(contents(box.box()), before);

  // Removed, it is still remembered for --remember days.
  ASSERT_EQ(box.store({"remove", "1"}).status, 0);
  EXPECT_EQ(box.store({"import", box.drive() / "a.txt"}).out, "");
  result = box.store({"import", "--remember", "0", box.drive() / "a.txt"});
  EXPECT_EQ(result.out, "");  // taken today: not yet 0 days ago
  // After the imports, the removal and the shortened memory the box must still be consistent.
  const Result check = box.store({"check"});
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST(MailEndToEnd, ANumberOnceGivenIsNeverGivenAgain) {
  const StoreBox box;
  ASSERT_EQ(box.add("Een", "x\n").out, "1\n");
  ASSERT_EQ(box.add("Twee", "x\n").out, "2\n");
  ASSERT_EQ(box.store({"remove", "2"}).status, 0);
  // Number 2 was the highest and is gone, yet 3 follows: the next number comes from the highest
  // ever given, not from the messages present.
  EXPECT_EQ(box.add("Drie", "x\n").out, "3\n");
  ASSERT_EQ(box.store({"remove", "1", "3"}).status, 0);
  // Holds for an emptied box too.
  EXPECT_EQ(box.add("Vier", "x\n").out, "4\n");
  // renumber gives the numbers anew, and the next one follows them.
  ASSERT_EQ(box.store({"renumber"}).status, 0);
  // Only "Vier" was left, so renumbering made it 1 and the next is 2.
  EXPECT_EQ(box.add("Vijf", "x\n").out, "2\n");
  EXPECT_EQ(box.store({"check"}).out, "");

  // A kept number that is no number stops every change, and check names it.
  box.drive().write("BOX/mbxstore.highest", "twee\n");
  const Result check = box.store({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "mbxstore.highest: not a message number on a line of its own, so mbxstore does not "
            "know which numbers were given\n");
  // The same complaint as check's, but on standard error and after the program's name, as here it
  // is the reason for a refusal and not a finding.
  const Result add = box.add("Zes", "x\n");
  EXPECT_EQ(add.status, 1);
  EXPECT_EQ(add.err,
            "mbxstore: mbxstore.highest: not a message number on a line of its own, so mbxstore "
            "does not know which numbers were given\n");
}

// Each date is given to a bulletin and to a private mail, so within a pair only the private
// lifetime can make the difference. The messages get the numbers 1 to 4 in the order added, and
// the private ones are 2 and 4.
TEST(MailEndToEnd, ExpireTriedFirstChangesNothingAndPrivateMailHasItsOwnLifetime) {
  const StoreBox box;
  // ASSERT returns from the function it stands in, so the lambda has to return void, and a failure
  // in it ends this call but not the test.
  const auto add = [&](const char* subject, const char* date, bool is_private) {
    std::vector<std::string> words = {"add",       "--from", "PA3ABC", "--to", "PE1XYZ",
                                      "--subject", subject,  "--date", date};
    if (is_private) words.push_back("--private");
    ASSERT_EQ(box.store(words, "x\n").status, 0);
  };
  // Dates far enough back that "today" makes no difference.
  add("Oud bulletin", "010120", false);
  add("Oude privé", "010120", true);
  add("Nieuwer bulletin", "010125", false);
  add("Nieuwere privé", "010125", true);
  const auto before = contents(box.box());
  Result dry =
      box.store({"expire", "--dry-run", "--older-than", "3650", "--private-older-than", "365"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  // The dry run lists its findings on standard output; the real run below reports on standard
  // error, for the same two messages.
  EXPECT_EQ(dry.out,
            "would expire 2 (PA3ABC to PE1XYZ: Oude privé)\n"
            "would expire 4 (PA3ABC to PE1XYZ: Nieuwere privé)\n");
  EXPECT_EQ(contents(box.box()), before);
  const Result done = box.store({"expire", "--older-than", "3650", "--private-older-than", "365"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.err,
            "mbxstore: expired 2 (PA3ABC to PE1XYZ: Oude privé)\n"
            "mbxstore: expired 4 (PA3ABC to PE1XYZ: Nieuwere privé)\n");
  EXPECT_EQ(e2e::subjects(box.menu()).size(), 2u);
}

TEST(MailEndToEnd, CheckSaysWhatStopsAUserFromServingTheBox) {
  const StoreBox box;
  ASSERT_EQ(box.add("Een", "x\n").status, 0);
  EXPECT_EQ(box.store({"check"}).out, "");  // the owner can
  const struct passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  // Copied at once, as getpwuid returns storage that a later lookup may overwrite.
  const std::string owner = me->pw_name;
  // Shuts out everyone but the owner, so that the box itself stops the other user if no folder
  // above it does.
  ASSERT_EQ(::chmod(box.box().c_str(), 0700), 0);
  // Another user than the one who runs the suite, who owns the box.
  const std::string other = owner == "nobody" ? "daemon" : "nobody";
  const Result nobody = box.store({"check", "--user", other});
  EXPECT_EQ(nobody.status, 1);
  // Whichever folder on the way stops nobody first (the box, or a temporary
  // folder above it), it is named, with its mode.
  EXPECT_TRUE(nobody.out.starts_with("user " + other + " cannot enter /")) << nobody.out;
  EXPECT_TRUE(nobody.out.ends_with(" (mode 0700, owner " + owner + "): the box lies in it\n"))
      << nobody.out;
  const Result unknown = box.store({"check", "--user", "no-such-user-here"});
  EXPECT_EQ(unknown.status, 1);
  // A user the host does not know is an error on standard error, unlike a folder that stops a
  // known user, which check reports on standard output.
  EXPECT_EQ(unknown.err, "mbxstore: no user no-such-user-here on this host\n");
}

}  // namespace

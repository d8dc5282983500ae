/*
 * Runs the gate on copies of the sample box and compares what a visit sends with text put together
 * here. Box::visit() starts one gate, types all the input, ends it, and gives back the whole
 * output after checking the exit status and the error text. The expected text joins fixed Dutch
 * lines with menu_of() and reading_of(), which supply the programs' own answers. The visits to one
 * Box share its log and state folders, so in the later tests their order matters: each builds on
 * what the one before left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/box_answers.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/store_box.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

// What mbxgate adds for a caller beside the box's programs: private mail
// kept to its own callers, a read that names each bad number and still reads
// the good ones, the caller's own mail, what is new since the last visit,
// and the caller's character set. The programs' answers inside are compared
// byte for byte with what they write when dosrun runs them on a copy.

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string kOnlyFive = "PKT_BX> Alleen de eerste 5 nummers worden gelezen.\r\n";
const std::string kNoNews = "PKT_BX> Geen nieuwe berichten sinds uw vorige bezoek.\r\n";
const std::string kNoCallsign = "PKT_BX> Zonder roepnaam weet de mailbox niet wie u bent.\r\n";

// The number is repeated as it was typed, leading zeros included: 000001204 comes back as
// 000001204.
std::string missing(const std::string& word) {
  return "PKT_BX> Bericht " + word + " bestaat niet.\r\n";
}
// Without a call the space before it goes too, giving "Welkom bij" and not two spaces.
std::string greeting(const std::string& call) {
  return "Welkom" + (call.empty() ? "" : " " + call) + " bij de PKT_BX mailbox.\r\n";
}
std::string farewell(const std::string& call) {
  return "Tot ziens" + (call.empty() ? "" : " " + call) + ", 73!\r\n";
}

// The sample box's summary lines of the callers' own messages.
const std::string kLine1283 =
    " 1283     PE1XYZ   ALL          181226    Verslag velddag              \r\n";
// The P after the number marks a private message. This one goes from PA3ABC to PE1XYZ, and the
// cases below use it to tell who may see it.
const std::string kLine1204 =
    " 1204  P  PA3ABC   PE1XYZ       081226    Persoonlijk                  \r\n";
const std::string kLine1201 =
    " 1201     PE1XYZ   ALL          031226    Nieuwe digipeater in de lucht\r\n";
const std::string kLine1203 =
    " 1203     PD0QRS   PA3ABC       071226    Antenne te koop              \r\n";

// A copy of the sample box with the gate's folders: its sessions, its log
// and its state.
class Box {
 public:
  // Each Box has a copy of its own, so messages added or files renamed in one test do not reach
  // another.
  Box() { copy_sample_box(drive_); }

  // One visit: the words typed, the connection closed, everything sent.
  std::string visit(const Words& options, const std::string& typed) const {
    Words words = {"--drive", "C=" + drive_.path(), "--cd",    "C:\\BOX",
                   "--log",   logs_ / "log",        "--state", state_.path()};
    // The caller's options come after the common ones, so a case can give --state again; the case
    // with a state folder that is not there does so.
    words.insert(words.end(), options.begin(), options.end());
    // The PATH leads nowhere, so the gate has to manage without finding a program through it.
    GateUser user(bin_dir() + "/mbxgate", words, Wire::stream,
                  {{"TMPDIR", sessions_.path()}, {"PATH", "/nonexistent"}});
    user.type(typed);
    // The end of input also ends a visit in which //bye was not typed. Such a visit is expected to
    // have no farewell, as the tests after the table show.
    user.stop_typing();
    const std::string out = user.read_to_end();
    EXPECT_EQ(user.wait(), 0);
    EXPECT_EQ(user.errors(), "");
    return out;
  }

  // mbxlist's menu and mbxread's answer, as dosrun has them run on the box.
  std::string menu() const { return menu_of(drive_); }
  std::string reading(const Words& numbers) const { return reading_of(drive_, numbers); }

  // mbxstore add; the new number.
  std::string add(const Words& options, const std::string& body) const {
    // Each call gets an input file of its own: input1, input2 and so on.
    const std::string input = logs_ / ("input" + std::to_string(++inputs_));
    logs_.write(fs::path(input).filename(), body);
    // The shell is there to give mbxstore the file as its standard input. $0 is the program and
    // "$@" its arguments, and the file's name comes through the environment, so no path has to be
    // quoted inside the script. With exec the status is that of mbxstore itself.
    Words words = {"-c",
                   "exec \"$0\" \"$@\" < \"$PKTBX_STORE_INPUT\"",
                   bin_dir() + "/mbxstore",
                   "--box",
                   drive_ / "BOX",
                   "add"};
    words.insert(words.end(), options.begin(), options.end());
    RunOptions run_options;
    run_options.env["PKTBX_STORE_INPUT"] = input;
    run_options.timeout = std::chrono::seconds(60);
    const Result added = run("/bin/sh", words, run_options);
    EXPECT_EQ(added.status, 0) << added.err;
    // The newline is taken off so that the number can be compared with "1284" and put into a typed
    // command.
    std::string number = added.out;
    while (!number.empty() && number.back() == '\n') number.pop_back();
    return number;
  }

  std::string log() const { return logs_.read("log"); }
  const TempDir& drive() const { return drive_; }
  const TempDir& state() const { return state_; }

 private:
  TempDir drive_;
  TempDir sessions_;
  TempDir logs_;
  TempDir state_;
  // Mutable because add() is const, as the tests hold their boxes const.
  mutable int inputs_ = 0;
};

// One visit and what it must give. answer is a function because the expected text may need the
// programs run on the very box that was visited.
struct Case {
  std::string name;
  Words options;
  std::string call;  // as the greeting says it
  std::string typed;
  // What comes between the menu and the farewell.
  std::function<std::string(const Box&)> answer;
  std::string logged;  // a part of the log
};

// The cases differ in who calls and with what rights, not in the box: message 1204 is missing for
// PD0QRS, and readable for PE1XYZ, for PA3ABC-7 through its base call, for a sysop, and for anyone
// once private mail is open.
TEST(GateUserCommands, AnswersEachCallerWhatIsTheirs) {
  const Case cases[] = {
      {"a private message to another caller does not exist",
       {"--call", "PD0QRS"},
       "PD0QRS",
       "//lees 1204\r",
       [](const Box&) { return missing("1204"); },
       "PD0QRS //lees 1204: missing 1204\n"},
      {"the addressee reads it",
       {"--call", "PE1XYZ"},
       "PE1XYZ",
       "//lees 1204\r",
       [](const Box& b) { return b.reading({"1204"}); },
       "PE1XYZ //lees 1204: read 1204 ("},
      {"the sender reads it by its base call",
       {"--call", "PA3ABC-7"},
       "PA3ABC-7",
       "//lees 1204\r",
       [](const Box& b) { return b.reading({"1204"}); },
       ""},
      {"a sysop reads it",
       {"--sysop", "PD0QRS", "--call", "PD0QRS"},
       "PD0QRS",
       "//lees 1204\r",
       [](const Box& b) { return b.reading({"1204"}); },
       ""},
      {"without a callsign it does not exist",
       {},
       "",
       "//lees 1204 1203\r",
       [](const Box& b) { return missing("1204") + b.reading({"1203"}); },
       "- //lees 1204 1203: read 1203 ("},
      {"open private mail is anyone's",
       {"--private", "open"},
       "",
       "//lees 1204\r",
       [](const Box& b) { return b.reading({"1204"}); },
       ""},
      {"a bad number costs the good one nothing",
       {"--call", "PD0QRS"},
       "PD0QRS",
       "//lees 1203 9999\r",
       [](const Box& b) { return missing("9999") + b.reading({"1203"}); },
       "PD0QRS //lees 1203 9999: read 1203 (114 bytes); missing 9999\n"},
      {"past the fifth number",
       {},
       "",
       "//lees 1 2 3 4 5 6\r",
       [](const Box&) {
         // The five missing numbers come in the order typed, and the notice about the sixth
         // follows them.
         return missing("1") + missing("2") + missing("3") + missing("4") + missing("5") +
                kOnlyFive;
       },
       "- //lees 1 2 3 4 5 6: missing 1 2 3 4 5; past the fifth 6\n"},
      {"five good and a sixth",
       {"--call", "PE1XYZ"},
       "PE1XYZ",
       "r 1283 1204 1203 1201 1200 1282\r",
       [](const Box& b) {
         // The notice comes before the messages, which mbxread gives in one answer for all five.
         // 1282 is in the box too, but as the sixth number it is not read.
         return kOnlyFive + b.reading({"1283", "1204", "1203", "1201", "1200"});
       },
       "past the fifth 1282\n"},
      {"leading zeros and nine digits are the numbers mbxread reads",
       {"--call", "PD0QRS"},
       "PD0QRS",
       "//lees 01203 000001204\r",
       [](const Box& b) { return missing("000001204") + b.reading({"01203"}); },
       ""},
      {"a request mbxread refuses keeps its answer",
       {"--call", "PD0QRS"},
       "PD0QRS",
       "//lees 1204 ..\r//lees 12ab\r",
       [](const Box& b) { return missing("1204") + b.reading({".."}) + crlf(kNotFound); },
       "PD0QRS //lees 12ab: reader said \"PKT_BX> Dit bericht bestaat niet\"\n"},
      {"own mail, newest first, the private one marked",
       {"--call", "PE1XYZ-9"},
       "PE1XYZ-9",
       "//mijn\rLM\r",
       [](const Box&) {
         // //mijn and LM are two names for one command, so the list, with its prompt line, is
         // expected twice. The caller is PE1XYZ-9, yet the messages are those of PE1XYZ.
         const std::string list = kLine1283 + kLine1204 + kLine1201 + kPromptLine;
         return list + list;
       },
       "PE1XYZ-9 //mijn: listed 3\n"},
      {"own mail of another caller leaves out the private one",
       {"--call", "PD0QRS"},
       "PD0QRS",
       "//mijn\r",
       [](const Box&) { return kLine1203 + kPromptLine; },
       ""},
      {"no own mail",
       {"--call", "PD9ZZZ-1"},
       "PD9ZZZ-1",
       "//mijn\r",
       [](const Box&) { return std::string("PKT_BX> Geen berichten voor of van PD9ZZZ.\r\n"); },
       ""},
      {"own and new mail without a callsign",
       {},
       "",
       "//mijn\r//nieuw\r",
       [](const Box&) { return kNoCallsign + kNoCallsign; },
       ""},
      {"a state folder that is not there costs only the marks",
       {"--call", "PE1XYZ", "--state", "/nonexistent/pktbx"},
       "PE1XYZ",
       "//nieuw\r//lees 1204\r",
       [](const Box& b) { return kNoNews + b.reading({"1204"}); },
       "PE1XYZ state not kept: /nonexistent/pktbx/box-"},
      {"nothing is new on a first visit",
       {"--call", "PE1XYZ"},
       "PE1XYZ",
       "//nieuw\rn\r",
       [](const Box&) { return kNoNews + kNoNews; },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each case: a state folder kept from the last one could turn a first visit into
    // a later one.
    const Box box;
    const std::string out = box.visit(c.options, c.typed + "//bye\r");
    // The whole output is compared, so a byte too many anywhere, also between two answers, fails
    // the case.
    EXPECT_EQ(out, greeting(c.call) + box.menu() + c.answer(box) + farewell(c.call));
    EXPECT_NE(box.log().find(c.logged), std::string::npos) << box.log();
  }
}

// A box from DOS spells its names in capitals; DOS finds them in any case,
// and so does the gate.
TEST(GateUserCommands, FindsTheBoxAsDosSpellsIt) {
  const Box box;
  fs::rename(box.drive() / "BOX/mail", box.drive() / "BOX/MAIL");
  fs::rename(box.drive() / "BOX/pkthost.dms", box.drive() / "BOX/PKTHOST.DMS");
  // The private message must stay hidden under the renamed folder too: finding the files in
  // capitals may not lose the check on who reads.
  EXPECT_EQ(box.visit({"--call", "PD0QRS"}, "//lees 1204 1203\r"),
            greeting("PD0QRS") + box.menu() + missing("1204") + box.reading({"1203"}));
  // The addressee's visit shows the other side: both the message and the list of own mail come
  // from the renamed files.
  EXPECT_EQ(box.visit({"--call", "PE1XYZ"}, "//lees 1204\rLM\r"),
            greeting("PE1XYZ") + box.menu() + box.reading({"1204"}) + kLine1283 + kLine1204 +
                kLine1201 + kPromptLine);
}

// Each visit moves the mark from which the next one counts, so the steps below cannot change
// places.
TEST(GateUserCommands, TellsWhatCameSinceTheLastVisit) {
  const Box box;
  const Words pe1xyz = {"--call", "PE1XYZ"};
  // A first visit has no earlier one to count from, so the messages already in the box are not
  // new; it sets the mark for the visits below.
  EXPECT_EQ(box.visit(pe1xyz, "//nieuw\r"), greeting("PE1XYZ") + box.menu() + kNoNews);

  const std::string first =
      box.add({"--from", "PA3ABC", "--to", "ALL", "--subject", "Eerste"}, "Een\n");
  EXPECT_EQ(first, "1284");
  // 71 characters and CR LF, then the prompt, twice.
  const std::size_t line_size = 73;
  // PE1XYZ-2 is measured from the visit of PE1XYZ, as the mark belongs to the base call. //nieuw
  // is typed twice to show that listing the news does not use it up within the visit.
  const std::string second = box.visit({"--call", "PE1XYZ-2"}, "//nieuw\r//nieuw\r");
  const std::string menu = box.menu();
  ASSERT_TRUE(second.starts_with(greeting("PE1XYZ-2") +
                                 "Er is 1 nieuw bericht sinds uw vorige bezoek; typ //nieuw.\r\n" +
                                 menu))
      << second;
  // The assertion above has made sure that the menu is there, so find() gives a real place.
  const std::string news = second.substr(second.find(menu) + menu.size());
  // The date column is today's: compared apart from it.
  ASSERT_EQ(news.size(), 2 * (line_size + kPromptLine.size())) << news;
  // Columns 0 to 31 are checked here and 38 to 72 on the next line; the six between them are the
  // date.
  EXPECT_TRUE(news.starts_with(" 1284     PA3ABC   ALL          ")) << news;
  EXPECT_EQ(news.substr(38, 35), "    Eerste" + std::string(23, ' ') + "\r\n") << news;

  // A public message, one private to the caller and one private to another.
  box.add({"--from", "PA3ABC", "--to", "ALL", "--subject", "Tweede"}, "Twee\n");
  // Of the four messages added, this one, 1286, counts for the caller and 1287, private to PD0QRS,
  // does not.
  box.add({"--from", "PA3ABC", "--to", "PE1XYZ", "--private", "--subject", "Voor jou"}, "Drie\n");
  box.add({"--from", "PA3ABC", "--to", "PD0QRS", "--private", "--subject", "Niet voor jou"},
          "Vier\n");
  // The caller's own message counts as new as well, which makes three: 1285, 1286 and 1288.
  box.add({"--from", "PE1XYZ", "--to", "ALL", "--subject", "Derde"}, "Vijf\n");
  const std::string third = box.visit(pe1xyz, "N\r");
  EXPECT_TRUE(third.starts_with(
      greeting("PE1XYZ") + "Er zijn 3 nieuwe berichten sinds uw vorige bezoek; typ //nieuw.\r\n"))
      << third;
  const std::string listed = third.substr(third.find(box.menu()) + box.menu().size());
  const std::vector<std::string> lines = crlf_lines(listed);
  // Three messages and the prompt. 1284 is not among them, since the visit before has already
  // moved the mark past it.
  ASSERT_EQ(lines.size(), 4u) << listed;
  // Newest first, and the numbers go from 1288 to 1286 with no line or gap to betray 1287 to this
  // caller.
  EXPECT_TRUE(lines[0].starts_with(" 1288     PE1XYZ   ALL")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(" 1286  P  PA3ABC   PE1XYZ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with(" 1285     PA3ABC   ALL")) << lines[2];
  EXPECT_EQ(lines[3], "PKT_BX>");

  // Once seen, nothing is new; and a state file lost costs only that.
  EXPECT_EQ(box.visit(pe1xyz, "N\r"), greeting("PE1XYZ") + box.menu() + kNoNews);
  // Every file in the state folder is overwritten. The answer must then be that of a first visit,
  // and visit() still demands exit status 0 and no error text.
  for (const std::string& name : names_in(box.state().path())) {
    box.state().write(name, "garbage\n");
  }
  EXPECT_EQ(box.visit(pe1xyz, "N\r"), greeting("PE1XYZ") + box.menu() + kNoNews);
}

TEST(GateUserCommands, SpeaksTheCallersCharacterSet) {
  const Box box;
  // The literals are split after \xAF and \xA3 because a hex escape runs on as long as hex digits
  // follow: the e and f of "ef" and the 5 would become part of it.
  const std::string number = box.add({"--from", "PA3ABC", "--to", "ALL", "--subject", "Tekens"},
                                     "Caf\xC3\xA9, gar\xC3\xA7on, na\xC3\xAF"
                                     "ef, \xC2\xA3"
                                     "5\n");
  // The text must come back with the bytes that went in, though the box holds it in another set: é
  // goes in as C3 A9, is held as 82 and is sent as C3 A9 again.
  const std::string utf8 = box.visit({"--charset", "utf-8"}, "//lees " + number + "\r");
  EXPECT_NE(utf8.find("Caf\xC3\xA9, gar\xC3\xA7on, na\xC3\xAF"
                      "ef, \xC2\xA3"
                      "5\r\n"),
            std::string::npos)
      << utf8;
  // The same message now has one byte for each accented letter, E9 for é, so the change is made on
  // sending and not in the box.
  const std::string latin1 = box.visit({"--charset", "latin1"}, "//lees " + number + "\r");
  EXPECT_NE(latin1.find("Caf\xE9, gar\xE7on, na\xEF"
                        "ef, \xA3"
                        "5\r\n"),
            std::string::npos)
      << latin1;
  // As the box holds it, by default.
  const std::string cp437 = box.visit({}, "//lees " + number + "\r");
  EXPECT_NE(cp437.find("Caf\x82, gar\x87on, na\x8B"
                       "ef, \x9C"
                       "5\r\n"),
            std::string::npos)
      << cp437;

  // A caller's own choice, remembered for the next visit; the caller's
  // lines are read in it too ("\xC3\xA9" is one character, and no number).
  const std::string chosen = box.visit({"--call", "PA3ABC"}, "//tekenset utf-8\r//bye\r");
  EXPECT_TRUE(chosen.ends_with("PKT_BX> Tekenset is nu utf-8.\r\n" + farewell("PA3ABC"))) << chosen;
  // No --charset is given and the call has another suffix, so utf-8 can come only from the choice
  // that PA3ABC made in the visit before.
  const std::string again =
      box.visit({"--call", "PA3ABC-1"}, "//lees " + number + "\r//lees \xC3\xA9\r//bye\r");
  EXPECT_NE(again.find("\xC2\xA3"
                       "5\r\n"),
            std::string::npos)
      << again;
  // The two bytes typed are turned into the box's one, 82, before the request is read, so the
  // expected answer is what mbxread says to that byte.
  EXPECT_TRUE(again.ends_with(box.reading({"\x82"}) + farewell("PA3ABC-1"))) << again;
  // An unknown name gets the list of names that can be chosen, and the visit goes on to its
  // farewell.
  const std::string unknown = box.visit({"--call", "PA3ABC"}, "//tekenset ebcdic\r//bye\r");
  EXPECT_TRUE(unknown.ends_with(
      "PKT_BX> Kies een tekenset: //tekenset cp437, latin1 of utf-8.\r\n" + farewell("PA3ABC")))
      << unknown;
}

}  // namespace
}  // namespace e2e

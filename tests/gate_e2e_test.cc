/*
 * Starts the real mbxgate program, plays a user on a pipe, a socket pair or a TCP connection, and
 * compares the bytes that come back with answers the box's own programs gave on a second copy of
 * the sample box. Gate owns the temporary folders and builds the command line and environment,
 * GateUser is the running process with the user's end of the link, and Answers supplies the
 * expected menu and readings. A typical test starts a gate, types its lines, reads to the end,
 * waits for the exit status and then calls expect_clean. That last step must follow the wait,
 * because a gate still at work may rightly hold a session folder and the drive's lock. The later
 * tests cover time limits, a user who vanishes, a hanging program, the listening mode and the
 * messages meant for the sysop.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/box.h"
#include "tests/box_answers.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"
#include "util/loopback.h"

// mbxgate as a node starts it: a user's connection on descriptors 0 and 1,
// the sample box on drive C:, and what the user gets, byte for byte, against
// what mbxlist and mbxread leave when dosrun runs them on a copy of the box.

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Words = std::vector<std::string>;

// The gate's own texts, as the user reads them on a CR LF link.
const std::string kUnknown = "PKT_BX> Onbekend commando; typ //help voor hulp.\r\n";
// The user gets this one line whether the menu failed or the reader was killed at its timeout; the
// actual cause goes to the log.
const std::string kUnavailable = "PKT_BX> De mailbox is nu niet beschikbaar.\r\n";
// Ends a visit that ran into the --idle limit.
const std::string kNoInput = "PKT_BX> Geen invoer meer; de verbinding wordt verbroken.\r\n";
const std::string kHelp =
    "Commando's van de PKT_BX mailbox:\r\n"
    "  //lees nummer ...  berichten lezen (maximaal 5 stuks), ook R nummer ...\r\n"
    "  //lijst            de lijst van berichten, ook L\r\n"
    "  //mijn             uw eigen berichten, voor of van u, ook LM\r\n"
    "  //nieuw            wat er na uw vorige bezoek bij kwam, ook N\r\n"
    "  //tekenset naam    uw tekenset: cp437, latin1 of utf-8\r\n"
    "  //help             deze hulp, ook H of ?\r\n"
    "  //bye              verbinding verbreken, ook B of Q\r\n"
    "PKT_BX>\r\n";

// The callsign brings its own leading space, so an empty one gives "Welkom bij" and PA3ABC gives
// "Welkom PA3ABC bij". Callers pass the callsign in capitals, the way the gate prints it even when
// it was given in small letters.
std::string greeting(const std::string& call) {
  return "Welkom" + (call.empty() ? "" : " " + call) + " bij de PKT_BX mailbox.\r\n";
}
std::string farewell(const std::string& call) {
  return "Tot ziens" + (call.empty() ? "" : " " + call) + ", 73!\r\n";
}

std::string gate_program() { return bin_dir() + "/mbxgate"; }

// A message of the box with bytes from 128 up, 0xFF among them.
constexpr int kHighMessage = 1299;
// Keep exactly one 0xFF in here: the telnet case below doubles just the first one it finds in the
// reading.
const std::string kHighText = "From: PA3ABC\r\nCaf\x82 \xE9\xE9n \xFF\r\n";

// The sample box of the source tree on a drive of its own, with one more
// message.
void make_box(const TempDir& drive) {
  copy_sample_box(drive);
  // The file name is the message number padded to eight digits, so it has to stay in step with
  // kHighMessage and with the cases that ask for 1299.
  drive.write("BOX/mail/00001299.MES", kHighText);
}

// What the box's programs answer, as dosrun runs them on a copy.
class Answers {
 public:
  // The reference runs get a drive of their own, so they never share files or a drive lock with
  // the gate under test.
  Answers() { make_box(drive_); }
  std::string menu() const { return menu_of(drive_); }
  std::string reading(const Words& words) const { return reading_of(drive_, words); }

 private:
  TempDir drive_;
};

// The static local is made at the first call, so the tests of one process share a single reference
// box. Tests change only their own Gate's drive; a change to this one would shift the expected
// answers of the others.
const Answers& answers() {
  static const Answers kAnswers;
  return kAnswers;
}

// The gate's folders: the box's drive, the temporary folder its sessions go
// to (TMPDIR), and one for its log.
struct Gate {
  // The members are built before the body runs, so the drive exists by the time make_box fills it.
  explicit Gate(Medium medium = Medium::disk) : drive(medium) { make_box(drive); }
  // The extra words come last, after the drive, current folder, log and state options that a gate
  // gets in these tests.
  Words arguments(const Words& more = {}) const {
    Words words = {"--drive", "C=" + drive.path(), "--cd",    "C:\\BOX",
                   "--log",   logs / "log",        "--state", state.path()};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  std::map<std::string, std::string> env() const {
    // No PATH that could find a program: they are beside mbxgate.
    return {{"TMPDIR", sessions.path()}, {"PATH", "/nonexistent"}};
  }
  // Another program path serves the test that puts a reader of its own beside a copied mbxgate.
  std::unique_ptr<GateUser> start(Wire wire, const Words& more = {},
                                  const std::string& program = gate_program()) const {
    return std::make_unique<GateUser>(program, arguments(more), wire, env());
  }
  // Nothing the gate made is left: no session (its menu records may stay),
  // no temporary of the box, and the drive's lock is free.
  void expect_clean() const {
    // Call this only after the gate's process has ended, since a live connection may still have
    // its session here.
    EXPECT_TRUE(sessions_left(sessions.path()).empty());
    for (const std::string& name : names_in(drive / "BOX")) {
      EXPECT_FALSE(name.ends_with(".pktbx") || name.ends_with(".pktbx-ok")) << name;
      EXPECT_NE(name, "lijst.sqf");
    }
    // flock locks belong to an open file description, so this fresh open conflicts with a lock
    // that a leftover process still holds. LOCK_NB makes that a failed expectation instead of a
    // test that hangs, and closing the descriptor gives up the lock taken here.
    const int folder = ::open(drive.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    ::close(folder);
  }
  TempDir drive;
  TempDir sessions;
  TempDir logs;
  // Given to the gate as --state; expect_clean does not look in it, so files may stay here after a
  // visit.
  TempDir state;
};

// The bytes as a CR link gets them.
std::string with_cr(std::string text) {
  // Erases the LF and leaves the position on its CR, from where the search goes on: "a\r\nb\r\n"
  // becomes "a\rb\r\n" and then "a\rb\r".
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
    text.erase(at + 1, 1);
  return text;
}

TEST(Gate, ServesAPipedRequestAsTheSampleShows) {
  const Gate gate;
  const std::unique_ptr<GateUser> user = gate.start(Wire::pipes);
  // Both lines and the end of input are waiting before anything is read. The log must still say
  // "bye", which shows that the command ended the visit and not the end of input behind it.
  user->type("//lees 1203 1282\r//bye\r");
  user->stop_typing();
  const std::string& out = user->read_to_end();
  EXPECT_EQ(user->wait(), 0);
  const Answers& expected = answers();
  // The menu follows the greeting without being asked for, so it stands in front of the first
  // answer.
  EXPECT_EQ(out,
            greeting("") + expected.menu() + expected.reading({"1203", "1282"}) + farewell(""));
  EXPECT_EQ(user->errors(), "");
  EXPECT_EQ(user->left_behind(), 0);
  gate.expect_clean();
  const std::string log = gate.logs.read("log");
  EXPECT_NE(log.find("- //lees 1203 1282: "), std::string::npos) << log;
  EXPECT_NE(log.find(" s, bye\n"), std::string::npos) << log;
}

// Anyone may open and lock a drive folder others may read; a box in a
// folder closed to them is served all the same (a run that waited for the
// stranger would end busy after 20 s).
TEST(Gate, AStrangersLockOnAnOpenDriveFolderDelaysNoExchange) {
  const Gate gate(Medium::open);
  // Only the box folder is closed to others; the drive folder above it stays open, which is what
  // lets a stranger lock it.
  fs::permissions(gate.drive / "BOX", fs::perms(0700));
  const int stranger = ::open(gate.drive.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock is taken before the gate starts and held until the output has been compared, so the
  // whole exchange runs against it.
  ASSERT_EQ(::flock(stranger, LOCK_EX), 0);
  const std::unique_ptr<GateUser> user = gate.start(Wire::pipes);
  user->type("//lees 1203 1282\r//bye\r");
  user->stop_typing();
  const std::string& out = user->read_to_end();
  EXPECT_EQ(user->wait(), 0);
  const Answers& expected = answers();
  EXPECT_EQ(out,
            greeting("") + expected.menu() + expected.reading({"1203", "1282"}) + farewell(""));
  ::close(stranger);
}

struct WireCase {
  std::string name;
  Wire wire;
  Words options;
  bool cr;                 // the line end is CR
  std::size_t paclen = 0;  // the most a write may carry; 0: no limit
};

TEST(Gate, ServesAWholeExchangeOnEveryKindOfLink) {
  // The table also fixes the defaults: packets get CR and a paclen of 128, pipes and stream
  // sockets get CR LF. The --link option overrides what the descriptor suggests, both ways:
  // packets treated as a stream go back to CR LF, and pipes treated as AX.25 get CR.
  const WireCase cases[] = {
      {"pipes", Wire::pipes, {}, false},
      {"stream socket", Wire::stream, {}, false},
      {"packets, small paclen", Wire::packets, {"--paclen", "16"}, true, 16},
      {"packets, default paclen", Wire::packets, {}, true, 128},
      {"packets as a stream", Wire::packets, {"--link", "stream"}, false},
      {"stream with CR", Wire::stream, {"--eol", "cr", "--call", "pa3abc"}, true},
      {"pipes as AX.25", Wire::pipes, {"--link", "ax25", "--paclen", "40"}, true, 40},
  };
  const Answers& expected = answers();
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Gate gate;
    const std::unique_ptr<GateUser> user = gate.start(c.wire, c.options);
    // Only this case passes --call. It gives the callsign in small letters and expects it back in
    // capitals.
    const std::string call = c.name == "stream with CR" ? "PA3ABC" : "";
    user->type("L\r//lees 1203 1282 1299\r//bye\r");
    user->read_to_end();
    EXPECT_EQ(user->wait(), 0);
    // The menu comes twice, once after the greeting and once as the answer to L.
    std::string want = greeting(call) + expected.menu() + expected.menu() +
                       expected.reading({"1203", "1282", "1299"}) + farewell(call);
    if (c.cr) want = with_cr(want);
    EXPECT_EQ(user->output(), want);
    // Packet sizes can be checked on the packet socket only. A pipe does not keep the borders
    // between writes, so the AX.25 pipe case checks just the bytes.
    if (c.paclen > 0 && c.wire == Wire::packets) {
      for (const std::size_t size : user->packets()) EXPECT_LE(size, c.paclen);
      // The greeting must not be joined with the menu that follows. Without a callsign it is 31
      // bytes, or 30 once the LF is dropped, so the first packet holds 30 bytes at paclen 128 and
      // 16 at paclen 16.
      EXPECT_EQ(user->packets().front(), std::min(c.paclen, greeting(call).size() - 1));
    }
    gate.expect_clean();
  }
}

struct LineCase {
  std::string name;
  Words options;
  std::string input;
  // A function rather than a text, so the reference programs run for a case only when its output
  // is compared.
  std::function<std::string(const Answers&)> output;
};

TEST(Gate, AnswersEveryKindOfLine) {
  using std::string_literals::operator""s;
  // The s suffix used in the table keeps NUL bytes inside a literal; a string made from a plain
  // char pointer would end at the first one.
  const std::string long_line(1000, 'x');
  const LineCase cases[] = {
      {"callsign line",
       {"--call-line"},
       "pa3abc-7\r//bye\r",
       [](const Answers& a) { return greeting("PA3ABC-7") + a.menu() + farewell("PA3ABC-7"); }},
      {"callsign option",
       {"--call", "on4xy"},
       "q\r",
       [](const Answers& a) { return greeting("ON4XY") + a.menu() + farewell("ON4XY"); }},
      {"bad callsign line",
       {"--call-line"},
       "NOCALL\r//bye\r",
       [](const Answers&) { return kBadCallsign; }},
      {"bad callsign option",
       {"--call", "PA3ABC-16"},
       "//bye\r",
       [](const Answers&) { return kBadCallsign; }},
      {"unknown commands",
       {},
       "//dir\rhelp\r1203\r//bye\r",
       [](const Answers& a) {
         // Three refusals: an unknown command, "help" without its slashes, and a message number
         // without a command. None of them ends the visit.
         return greeting("") + a.menu() + kUnknown + kUnknown + kUnknown + farewell("");
       }},
      {"help",
       {},
       "?\r//HELP\rh\rB\r",
       [](const Answers& a) {
         // The two short forms and the long one in capitals give the same text, so the case of a
         // command does not matter.
         return greeting("") + a.menu() + kHelp + kHelp + kHelp + farewell("");
       }},
      {"empty lines",
       {},
       "\r \t \r\n//bye\r",
       [](const Answers& a) {
         // Two prompts, not three: the first CR ends an empty line, the second ends a line of
         // blanks, and the LF right after that CR belongs to the same line end.
         return greeting("") + a.menu() + kPromptLine + kPromptLine + farewell("");
       }},
      {"line of 1000 bytes",
       {},
       long_line + "\r//bye\r",
       [](const Answers& a) { return greeting("") + a.menu() + kUnknown + farewell(""); }},
      {"request cut at 255 bytes",
       {},
       "R 1203" + std::string(250, ' ') + "1282\r//bye\r",
       [](const Answers& a) {
         // "R 1203" and 250 spaces make 256 bytes, so 1282 starts at byte 257, past the cut, and
         // only 1203 is read. The rest of the long line is dropped up to its CR, and //bye is
         // still obeyed.
         return greeting("") + a.menu() + a.reading({"1203"}) + farewell("");
       }},
      {"NUL bytes and control bytes",
       {},
       "//le\0es 12\0"
       "03\x01 \t 1282\r\0//bye\r\0"s,
       [](const Answers& a) {
         // The NUL and 0x01 bytes vanish, which joins "//le" with "es" and "12" with "03", while
         // the tab parts words as a space does. The input literal is split after "12\0" because
         // "\003" in one piece would be read as a single octal escape.
         return greeting("") + a.menu() + a.reading({"1203", "1282"}) + farewell("");
       }},
      {"telnet commands",
       {"--telnet"},
       "\xFF\xFD\x01\xFF\xFB\x03//lees\xFF\xFA\x18\x01\xFF\xF0 1299\r\n//bye\r\n",
       [](const Answers& a) {
         std::string reading = a.reading({"1299"});
         // Telnet reserves 0xFF as its command byte, so a 0xFF in the message has to go out
         // doubled. On the way in, the negotiation before the command and the subnegotiation
         // between "//lees" and the number must both disappear without breaking the line, and the
         // expected output has no reply to them.
         reading.replace(reading.find('\xFF'), 1, "\xFF\xFF");
         return greeting("") + a.menu() + reading + farewell("");
       }},
      {"bytes above 127 both ways",
       {},
       "//lees 1299\r//lees \xE9\r//bye\r",
       [](const Answers& a) {
         // The word with byte 0xE9 must reach the reader unchanged, so the expected answer is what
         // the reader itself says to that same byte.
         return greeting("") + a.menu() + a.reading({"1299"}) + a.reading({"\xE9"}) + farewell("");
       }},
      {"the reader's own line",
       {},
       "//lees 12ab\r//bye\r",
       [](const Answers& a) { return greeting("") + a.menu() + crlf(kNotFound) + farewell(""); }},
      {"end of input ends quietly",
       {},
       "//lees 1203\r",
       [](const Answers& a) { return greeting("") + a.menu() + a.reading({"1203"}); }},
      {"a line never ended is no command",
       {},
       "//lees 1203",
       [](const Answers& a) { return greeting("") + a.menu(); }},
  };
  const Answers& expected = answers();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Gate gate;
    const std::unique_ptr<GateUser> user = gate.start(Wire::stream, c.options);
    user->type(c.input);
    // The last two cases depend on this end of input: a finished line is still answered, an
    // unfinished one is not, and neither visit gets a farewell.
    user->stop_typing();
    user->read_to_end();
    EXPECT_EQ(user->wait(), 0);
    // Compares the whole output, so a stray prompt, an extra line end or a second farewell fails
    // the case.
    EXPECT_EQ(user->output(), c.output(expected));
    EXPECT_EQ(user->errors(), "");
    gate.expect_clean();
  }
}

TEST(Gate, AFailingMenuGivesTheUnavailableLine) {
  const Gate gate;
  // Must happen before the start, because the gate makes the menu as soon as the user connects.
  gate.drive.remove("BOX/pkt_bx.cfg");
  const std::unique_ptr<GateUser> user = gate.start(Wire::stream);
  user->type("//lees 1203\r//bye\r");
  user->read_to_end();
  EXPECT_EQ(user->wait(), 0);
  // A failed menu does not end the visit: the next line still reaches the reader, which answers in
  // its own words, and //bye still gets its farewell.
  EXPECT_EQ(user->output(), greeting("") + kUnavailable + crlf(kNotFound) + farewell(""));
  gate.expect_clean();
  // The sysop reads what went wrong: the trap's number, the reader's line.
  const std::string log = gate.logs.read("log");
  EXPECT_NE(log.find("- //lijst: unavailable: mbxlist: trap 53\n"), std::string::npos) << log;
  EXPECT_NE(log.find("- //lees 1203: reader said \"PKT_BX> Dit bericht bestaat niet\"\n"),
            std::string::npos)
      << log;
}

struct LimitCase {
  std::string name;
  Words options;
  std::chrono::milliseconds keep_typing;  // an empty line this often; 0: none
  // Also sets the upper bound, as the visit must last at least this long and less than three
  // seconds more.
  std::chrono::milliseconds least;
  std::string last;  // the line the gate ends with
};

TEST(Gate, EndsAnIdleOrOverlongVisit) {
  // In the max-time case the idle limit of 5 s lies well beyond the 1.5 s allowed, and a line goes
  // out about every 100 ms, so only the overall limit can end the visit.
  const LimitCase cases[] = {
      {"idle", {"--idle", "0.5"}, 0ms, 500ms, kNoInput},
      {"max-time", {"--idle", "5", "--max-time", "1.5"}, 100ms, 1500ms, kMaxTime},
  };
  const Answers& expected = answers();
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Gate gate;
    // Taken before the process starts, so the measured time includes the start and cannot come out
    // shorter than the gate's own count.
    const Clock::time_point start = Clock::now();
    const std::unique_ptr<GateUser> user = gate.start(Wire::stream, c.options);
    user->read_until(expected.menu(), 10s);
    std::string want = greeting("") + expected.menu();
    // The extra two seconds keep a gate that misses its limit from holding the test in this loop.
    // With keep_typing at zero the loop is skipped and the user stays silent.
    while (c.keep_typing > 0ms && Clock::now() - start < c.least + 2s &&
           !user->output().ends_with(c.last)) {
      user->type("\r");
      want += kPromptLine;
      // Waiting for the last line doubles as the pause between two empty lines.
      user->read_until(c.last, c.keep_typing);
    }
    user->read_to_end(10s);
    const auto took = Clock::now() - start;
    EXPECT_EQ(user->wait(), 0);
    EXPECT_TRUE(user->output().starts_with(greeting("") + expected.menu()));
    // How many empty lines get an answer before the limit depends on timing, so only the start and
    // the end of the output are fixed: the last line follows either a prompt or, for the silent
    // user, the menu itself.
    EXPECT_TRUE(user->output().ends_with(kPromptLine + c.last) ||
                user->output() == greeting("") + expected.menu() + c.last);
    EXPECT_GE(took, c.least);
    EXPECT_LT(took, c.least + 3s);
    gate.expect_clean();
  }
}

TEST(Gate, LetsAUserVanishInTheMiddleOfAnAnswer) {
  const Gate gate;
  // Five messages of 2 MB each: far more than a socket holds.
  std::string big = "From: PA3ABC\r\n";
  while (big.size() < (2 << 20)) big += "Een lange regel tekst voor een groot bericht.\r\n";
  for (const int number : {1200, 1201, 1203, 1204, 1282}) {
    gate.drive.write("BOX/mail/0000" + std::to_string(number) + ".MES", big);
  }
  const std::unique_ptr<GateUser> user = gate.start(Wire::stream);
  const std::string menu_end = crlf(kMenuEnd);
  user->read_until(menu_end, 10s);
  // Greeting and menu are left out of the count, so the 100000 bytes waited for below belong to
  // the answer.
  const std::size_t before = user->output().size();
  user->type("//lees 1200 1201 1203 1204 1282\r");
  user->read_beyond(before + 100000, 10s);
  ASSERT_GT(user->output().size(), before + 100000);
  // The user leaves after about 100000 of more than 10 million bytes, while the gate still has
  // most of the answer to write. It must take the broken connection as a normal end, with exit
  // status 0 and no process left.
  user->vanish();
  EXPECT_EQ(user->wait(10s), 0);
  EXPECT_EQ(user->left_behind(), 0);
  gate.expect_clean();
}

TEST(Gate, KillsAProgramThatHangsAtTheRunTimeout) {
  const Gate gate;
  const TempDir programs;
  // The gate looks for its programs beside itself, so copying mbxgate into this folder makes it
  // run the script below as its reader, while the menu still comes from the real mbxlist. The
  // script names /bin/sleep in full because the gate's PATH leads nowhere.
  for (const char* name : {"mbxgate", "mbxlist", "command"}) {
    fs::copy_file(bin_dir() + "/" + name, programs / name);
  }
  // A reader that never ends, and leaves a child of its own behind.
  programs.write("mbxread", "#!/bin/sh\n/bin/sleep 60 &\n/bin/sleep 60\n", 0755);
  const std::unique_ptr<GateUser> user =
      gate.start(Wire::stream, {"--run-timeout", "1"}, programs / "mbxgate");
  user->read_until(crlf(kMenuEnd), 10s);
  const Clock::time_point asked = Clock::now();
  user->type("//lees 1203\r");
  user->read_until(kUnavailable, 10s);
  const auto took = Clock::now() - asked;
  EXPECT_TRUE(user->output().ends_with(kUnavailable));
  // At least the timeout of 1 s, and far below the 60 s the sleepers would take if the gate waited
  // for them.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 4s);
  EXPECT_EQ(user->others(), 0);  // no sleeper, no zombie
  // The timeout costs the user one answer and not the visit: the same connection must still take a
  // command.
  user->type("//bye\r");
  user->read_to_end();
  EXPECT_EQ(user->wait(), 0);
  EXPECT_EQ(user->output(), greeting("") + answers().menu() + kUnavailable + farewell(""));
  EXPECT_EQ(user->left_behind(), 0);
  gate.expect_clean();
}

// A user of mbxgate --listen, on a TCP connection of its own.
class TcpUser {
 public:
  // connected_ is worked out from fd_, so fd_ has to stay declared first; members are initialised
  // in the order of their declaration.
  explicit TcpUser(int port) : fd_(util::connect_loopback(port)), connected_(fd_ >= 0) {}
  ~TcpUser() {
    if (fd_ >= 0) ::close(fd_);
  }
  TcpUser(const TcpUser&) = delete;
  TcpUser& operator=(const TcpUser&) = delete;
  bool connected() const { return connected_; }
  void type(const std::string& bytes) const {
    // MSG_NOSIGNAL turns a send to a closed connection into a failed expectation; without it
    // SIGPIPE would kill the whole test program.
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until the output ends with `tail` (empty: until the gate closes).
  const std::string& read_until(const std::string& tail = "") {
    const Clock::time_point deadline = Clock::now() + 10s;
    // Polls in steps of 100 ms so that the ten seconds are kept even when nothing arrives. At the
    // deadline, the end of the stream or an error it returns what there is, and the caller's
    // comparison then shows what is lacking. The output is kept between calls, so a later call
    // returns everything since the connection began.
    while ((tail.empty() || !out_.ends_with(tail)) && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      out_.append(buffer, static_cast<std::size_t>(n));
    }
    return out_;
  }

 private:
  int fd_;
  bool connected_;
  std::string out_;
};

// The port the gate says it listens on, once its log says so; 0 when it
// does not within a while.
int listening_port(const TempDir& logs) {
  const std::string said = "listening on 127.0.0.1:";
  // 200 looks 25 ms apart, about five seconds in all. The gate is told to listen on port 0, which
  // lets the system pick a free port, so the log is the only place to learn the number.
  for (int look = 0; look < 200; ++look) {
    if (logs.exists("log")) {
      const std::string log = logs.read("log");
      if (const std::size_t at = log.find(said); at != std::string::npos) {
        return std::atoi(log.c_str() + at + said.size());
      }
    }
    std::this_thread::sleep_for(25ms);
  }
  return 0;
}

TEST(Gate, ListensTurnsAwayBeyondTheLimitAndStopsOnlyWhenTheLastUserIsDone) {
  const Gate gate;
  const std::unique_ptr<GateUser> listener =
      gate.start(Wire::pipes, {"--listen", "127.0.0.1:0", "--max-connections", "1", "--call-line"});
  const int port = listening_port(gate.logs);
  ASSERT_GT(port, 0);
  TcpUser first(port);
  ASSERT_TRUE(first.connected());
  first.type("pa3abc\r");
  const Answers& expected = answers();
  // Waiting for the menu makes sure the first user holds the only place before the second one
  // connects.
  EXPECT_EQ(first.read_until(expected.menu()), greeting("PA3ABC") + expected.menu());

  TcpUser second(port);
  ASSERT_TRUE(second.connected());
  // The second user is turned away before typing anything, although --call-line has the gate
  // expect a callsign first.
  EXPECT_EQ(second.read_until(), "PKT_BX> Even bezet; probeer het straks nog eens.\r\n");

  ::kill(listener->pid(), SIGTERM);
  // SIGTERM takes effect a moment after it is sent, so the log must say "stopping" before a
  // refused connection proves anything.
  for (int look = 0; look < 200 && gate.logs.read("log").find("stopping") == std::string::npos;
       ++look) {
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_FALSE(TcpUser(port).connected());
  // The user who was connected before the signal still gets a full answer and a farewell, and only
  // then may the listener exit with status 0.
  first.type("//lees 1203\r//bye\r");
  EXPECT_EQ(first.read_until(),
            greeting("PA3ABC") + expected.menu() + expected.reading({"1203"}) + farewell("PA3ABC"));
  EXPECT_EQ(listener->wait(10s), 0);
  EXPECT_EQ(listener->left_behind(), 0);
  EXPECT_EQ(listener->errors(), "");
  gate.expect_clean();
}

// out_start is only a prefix, since the version and help texts go on after it; err must match in
// full, which also holds each message to its one line.
struct CommandLineCase {
  Words words;
  int status;
  std::string out_start;
  std::string err;
};

TEST(Gate, SaysWhatIsWrongWithACommandLineInOneLine) {
  const TempDir drive;
  drive.make_folder("BOX");
  const std::string c = "C=" + drive.path();
  // A log that is a link to a file of the gate's user, and one to nothing.
  drive.write("precious", "kept\n");
  // The gate must refuse both links. Opening the first for writing would touch the file behind it,
  // and creating a log through the second would make the file it names; the two checks at the end
  // look for exactly that.
  fs::create_symlink(drive / "precious", drive / "log");
  fs::create_symlink(drive / "none", drive / "dangling");
  const std::string more = " (mbxgate --help tells more)\n";
  // Status 2 stands for a wrong command line or a folder or log that cannot be used, and 1 for an
  // address that cannot be listened on. The hint to --help goes with options that are wrongly
  // written, missing or in conflict, not with what turns up when the drives, the log or the
  // address are tried.
  const CommandLineCase cases[] = {
      {{"--version"}, 0, "mbxgate (pktbx) ", ""},
      {{"--help"}, 0, "usage: mbxgate --drive", ""},
      {{"--frob"}, 2, "", "mbxgate: unknown option --frob" + more},
      {{"--drive", c, "--cd", "C:\\BOX", "--idle", "x"},
       2,
       "",
       "mbxgate: --idle x: not a number of seconds from 0 to 86400" + more},
      {{"--drive", c}, 2, "", "mbxgate: --cd X:\\PATH is needed" + more},
      {{"--drive", "C=" + (drive / "none"), "--cd", "C:\\BOX"},
       2,
       "",
       "mbxgate: --drive C=" + (drive / "none") + ": no such folder\n"},
      {{"--drive", c, "--cd", "C:\\NONE"}, 2, "", "mbxgate: --cd C:\\NONE: no such folder\n"},
      {{"--drive", c, "--cd", "D:\\BOX"},
       2,
       "",
       "mbxgate: --cd D:\\BOX: drive D: is not in the table\n"},
      {{"--drive", c, "--cd", "C:\\BOX", "--listen", "127.0.0.1:65536"},
       2,
       "",
       "mbxgate: --listen 127.0.0.1:65536: not of the form ADDR:PORT" + more},
      {{"--drive", c, "--cd", "C:\\BOX", "--sysop", "NOCALL"},
       2,
       "",
       "mbxgate: --sysop NOCALL: not a callsign" + more},
      {{"--drive", c, "--cd", "C:\\BOX", "--private", "shut"},
       2,
       "",
       "mbxgate: --private shut: not closed or open" + more},
      {{"--drive", c, "--cd", "C:\\BOX", "--charset", "ebcdic"},
       2,
       "",
       "mbxgate: --charset ebcdic: not cp437, latin1 or utf-8" + more},
      {{"--drive", c, "--cd", "C:\\BOX", "--state", "state"},
       2,
       "",
       "mbxgate: --state state: not an absolute folder" + more},
      {{"--drive", c, "--cd", "C:\\BOX", "--listen", "192.0.2.1:6300", "--log", drive / "gate.log"},
       1,
       "",
       "mbxgate: --listen 192.0.2.1:6300: Cannot assign requested address\n"},
      {{"--drive", c, "--cd", "C:\\BOX", "--log", drive / "log"},
       2,
       "",
       "mbxgate: --log " + (drive / "log") + ": is a symbolic link\n"},
      {{"--drive", c, "--cd", "C:\\BOX", "--log", drive / "dangling"},
       2,
       "",
       "mbxgate: --log " + (drive / "dangling") + ": is a symbolic link\n"},
      {{"--drive", c, "--cd", "C:\\BOX", "--call-line", "--listen", "0.0.0.0:0"},
       2,
       "",
       "mbxgate: --call-line with --listen 0.0.0.0:0 lets anyone who reaches that address claim "
       "any callsign; --trust-call-line if only the node can" +
           more},
      // Trusted, it goes on to listen (on an address no host has).
      {{"--drive", c, "--cd", "C:\\BOX", "--call-line", "--trust-call-line", "--listen",
        "192.0.2.1:6300", "--log", drive / "gate.log"},
       1,
       "",
       "mbxgate: --listen 192.0.2.1:6300: Cannot assign requested address\n"},
  };
  for (const CommandLineCase& k : cases) {
    const Result run = e2e::run("mbxgate", k.words);
    EXPECT_EQ(run.status, k.status) << k.words.front();
    EXPECT_TRUE(run.out.starts_with(k.out_start)) << run.out;
    EXPECT_EQ(run.err, k.err);
  }
  EXPECT_EQ(drive.read("precious"), "kept\n");
  EXPECT_FALSE(drive.exists("none"));
}

// Said to the sysop, not to a user: a box the gate's user may not enter
// names that user, and a syslog that takes nothing is said at the start.
TEST(Gate, SaysWhatTheSysopMustMend) {
  const TempDir drive;
  drive.make_folder("BOX");
  const std::string c = "C=" + drive.path();
  // Without --log the gate turns to syslog, and the address that no host has makes it end by
  // itself instead of staying to listen.
  const Result started =
      e2e::run("mbxgate", {"--drive", c, "--cd", "C:\\BOX", "--listen", "192.0.2.1:6300"});
  const std::string lost = "mbxgate: syslog cannot be reached (/dev/log: ";
  // Holds both ways: the complaint must come when /dev/log is missing and must not come when it is
  // there.
  EXPECT_EQ(started.err.starts_with(lost), !fs::exists("/dev/log")) << started.err;
  // Root passes permission checks, so the closed folder below would not stop it; the syslog half
  // above has already been tested by then.
  if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
  ::chmod((drive / "BOX").c_str(), 0);
  const Result denied = e2e::run("mbxgate", {"--drive", c, "--cd", "C:\\BOX", "--log", "stderr"});
  ::chmod((drive / "BOX").c_str(), 0700);
  EXPECT_EQ(denied.status, 2);
  EXPECT_NE(denied.err.find("mbxgate: --cd C:\\BOX"), std::string::npos) << denied.err;
  EXPECT_NE(denied.err.find(": permission denied for user "), std::string::npos) << denied.err;
}

}  // namespace
}  // namespace e2e

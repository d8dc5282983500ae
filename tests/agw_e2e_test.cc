/*
 * Runs the real mbxgate against an AgwPeer that acts as the modem. A Gate holds the folders of one
 * test and starts the program, either over a pipe, to learn the text a visit should give, or on
 * the modem's port. Each modem visit follows the same order: the peer takes the registration,
 * connects a caller, types, and serves frames until the gate has done what is awaited. The tests
 * then compare what the station got and what the log says, and most end with stop, which checks
 * for a clean exit.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/agw_peer.h"
#include "tests/box.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

// mbxgate --agw against a modem's AGW port played by the test: each visit
// gives the caller exactly what the gate sends over a pipe for the same
// input, in frames the modem can carry, and the gate keeps to the modem's
// pace, its disconnects and its restarts.

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

const std::string kCaller = "PA3ABC";

// The box and the folders for sessions, log and state live as long as the test, so the pipe run
// and the modem run of one test work on the same box.
struct Gate {
  Gate() { copy_sample_box(drive); }
  std::unique_ptr<GateUser> start(const Words& more) const {
    Words words = {"--drive", "C=" + drive.path(), "--cd",    "C:\\BOX",
                   "--log",   logs / "log",        "--state", state.path()};
    words.insert(words.end(), more.begin(), more.end());
    // TMPDIR puts the sessions in a folder of the test's own, where stop can look for any left
    // over.
    return std::make_unique<GateUser>(
        bin_dir() + "/mbxgate", words, Wire::pipes,
        std::map<std::string, std::string>{{"TMPDIR", sessions.path()}, {"PATH", "/nonexistent"}});
  }
  // What the gate sends over a pipe to the caller for the same input.
  std::string over_a_pipe(const std::string& input, const Words& more = {}) const {
    Words words = {"--eol", "cr", "--call", kCaller};
    words.insert(words.end(), more.begin(), more.end());
    const std::unique_ptr<GateUser> user = start(words);
    user->type(input);
    user->stop_typing();
    std::string out = user->read_to_end();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(user->wait(), 0);
    return out;
  }
  std::unique_ptr<GateUser> on_modem(const AgwPeer& modem, const Words& more = {}) const {
    // The callsign is given in small letters on purpose: the tests expect the registration in
    // capitals.
    Words words = {"--agw", std::to_string(modem.port()), "--mycall", "pe1nod-1"};
    words.insert(words.end(), more.begin(), more.end());
    return start(words);
  }
  std::string log() const { return logs.exists("log") ? logs.read("log") : ""; }
  TempDir drive;
  TempDir sessions;
  TempDir logs;
  TempDir state;
};

// Ends the gate as systemd would and checks it went cleanly.
void stop(GateUser& gate, const Gate& folders) {
  ::kill(gate.pid(), SIGTERM);
  // The wait comes first, as processes and sessions left behind can only be judged once the gate
  // has ended.
  EXPECT_EQ(gate.wait(), 0);
  EXPECT_EQ(gate.left_behind(), 0);
  EXPECT_TRUE(sessions_left(folders.sessions.path()).empty());
}

TEST(AgwGate, ServesEachCallerWhatAPipeGetsInFramesOfThePacketLength) {
  const Gate folders;
  const std::string input = "//lees 1203 1282\r//bye\r";
  const std::string want = folders.over_a_pipe(input);
  // The first round leaves the packet length at its default, which the check on the largest frame
  // takes as 128; the second sets 40. The text must be the same in both.
  for (const Words& more : {Words{}, Words{"--paclen", "40"}}) {
    SCOPED_TRACE(more.empty() ? "paclen 128" : "paclen 40");
    // Declared before the gate, so it is destroyed after it and the modem is still there when the
    // gate goes.
    AgwPeer modem;
    const std::unique_ptr<GateUser> gate = folders.on_modem(modem, more);
    ASSERT_EQ(modem.take_registration(), "PE1NOD-1");
    // The same callsign on two radio ports is two visits.
    modem.connect(0, kCaller);
    modem.connect(1, kCaller);
    modem.type(0, kCaller, input);
    // The same input as on port 0 but in two pieces, so the answer must not depend on how the
    // typing is split.
    modem.type(1, kCaller, "//lees 1203 1282\r");
    modem.type(1, kCaller, "//bye\r");
    // The peer handles frames only while it is served, so the test waits in here for both visits
    // to end.
    ASSERT_TRUE(modem.serve_until([&] {
      return modem.station(0, kCaller).disconnects == 1 &&
             modem.station(1, kCaller).disconnects == 1;
    }));
    for (const std::uint8_t radio : {0, 1}) {
      const AgwPeer::Station& s = modem.station(radio, kCaller);
      EXPECT_EQ(s.got, want);
      EXPECT_LE(s.largest, more.empty() ? 128u : 40u);
      EXPECT_FALSE(s.wrong_pid);
    }
    stop(*gate, folders);
  }
  // The log counts what went out: CR line ends, not the file's CR LF.
  const std::string log = folders.log();
  // The count is worked out rather than fixed: the whole visit, less what a visit without input
  // sends, less the farewell line, leaves what the //lees command sent.
  const std::size_t reading =
      want.size() - folders.over_a_pipe("").size() - std::string("Tot ziens PA3ABC, 73!\r").size();
  EXPECT_NE(
      log.find("PA3ABC //lees 1203 1282: read 1203 1282 (" + std::to_string(reading) + " bytes)\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("PA3ABC from ax25 port 1: "), std::string::npos) << log;
  EXPECT_NE(log.find("registered PE1NOD-1 at 127.0.0.1:"), std::string::npos) << log;
}

TEST(AgwGate, OffersAFewFramesAheadAndDisconnectsOnlyOnceAllIsOut) {
  const Gate folders;
  // Asks for both messages twice, for an answer long enough to need many frames.
  const std::string input = "//lees 1203 1282 1203 1282\r//bye\r";
  const std::string want = folders.over_a_pipe(input);
  AgwPeer modem;
  const std::unique_ptr<GateUser> gate = folders.on_modem(modem);
  ASSERT_EQ(modem.take_registration(), "PE1NOD-1");
  // From here the peer keeps the frames it is given as not yet sent, until let_go.
  modem.hold(true);
  modem.connect(0, kCaller);
  modem.type(0, kCaller, input);
  const AgwPeer::Station& s = modem.station(0, kCaller);
  // The loop needs a limit of its own, since a gate that never disconnects would keep it going.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (s.disconnects == 0 && std::chrono::steady_clock::now() < give_up) {
    // Whatever the gate offers while nothing goes out, it stops at a few
    // frames; what is held is let go only once the gate waited a while.
    const std::size_t before = s.frames;
    // The result is not checked: running out of the 300 ms is the usual outcome and shows that the
    // gate is waiting.
    modem.serve_until([&] { return s.disconnects > 0; }, 300ms);
    if (s.frames == before) modem.let_go(0, kCaller);
  }
  EXPECT_EQ(s.got, want);
  // At most 6 held frames shows that the gate waits for the modem; at least 2 shows that it does
  // not wait after every single frame.
  EXPECT_LE(s.most_held, 6u);
  EXPECT_GE(s.most_held, 2u);
  // Frames still held at this point would be the end of the answer, lost with the link.
  EXPECT_EQ(s.held_at_disconnect, 0u);
  stop(*gate, folders);
}

TEST(AgwGate, EndsAVisitAtTheModemsDisconnectAndTakesASecondConnectAsAReset) {
  const Gate folders;
  const std::string want = folders.over_a_pipe("//bye\r");
  AgwPeer modem;
  const std::unique_ptr<GateUser> gate = folders.on_modem(modem);
  ASSERT_EQ(modem.take_registration(), "PE1NOD-1");
  const AgwPeer::Station& s = modem.station(0, kCaller);
  // A user whose retries ran out, mid-answer.
  modem.hold(true);
  modem.connect(0, kCaller);
  modem.type(0, kCaller, "//lees 1203 1282\r");
  // Two frames show that the answer is under way before the link is broken.
  ASSERT_TRUE(modem.serve_until([&] { return s.frames >= 2; }));
  modem.disconnect(0, kCaller, "RETRYOUT ");
  // The log is the sign that the gate has dealt with the disconnect; connecting sooner could be
  // taken for a reset of the old visit.
  ASSERT_TRUE(modem.serve_until(
      [&] { return folders.log().find("retries ran out") != std::string::npos; }));
  // The same caller again, reset twice: the modem goes on counting frames
  // of the old links, and the last visit still ends when its own are out.
  modem.hold(false);
  modem.let_go(0, kCaller);
  modem.count_stale(0, kCaller, 5);
  // The station's text runs on over its visits, so the search for the new welcome must start after
  // the old text.
  const std::size_t before = s.got.size();
  modem.connect(0, kCaller);
  modem.type(0, kCaller, "//lees 1203\r");
  // Waits until the second visit has begun, so that the next connect falls inside it and is a
  // reset.
  ASSERT_TRUE(modem.serve_until([&] { return s.got.find("Welkom", before) != std::string::npos; }));
  const std::size_t reset_at = s.got.size();
  modem.connect(0, kCaller);
  modem.type(0, kCaller, "//bye\r");
  ASSERT_TRUE(modem.serve_until([&] { return s.disconnects > 0; }, 30s));
  // Only the end is compared, as text of the visit that was reset may still arrive after reset_at.
  EXPECT_TRUE(s.got.substr(reset_at).ends_with(want)) << s.got.substr(reset_at);
  EXPECT_NE(folders.log().find("connected again"), std::string::npos);
  stop(*gate, folders);
  // Looked at after stop, when the gate has ended and writes no more to the log.
  EXPECT_NE(folders.log().find(" s, bye\n"), std::string::npos);
}

TEST(AgwGate, KeepsToTheIdleTimeAsAnyLinkDoes) {
  const Gate folders;
  AgwPeer modem;
  // Half a second without input ends the visit; the caller types nothing, so the text is the
  // welcome, a prompt and the notice.
  const std::unique_ptr<GateUser> gate = folders.on_modem(modem, {"--idle", "0.5"});
  ASSERT_EQ(modem.take_registration(), "PE1NOD-1");
  modem.connect(0, kCaller);
  const AgwPeer::Station& s = modem.station(0, kCaller);
  ASSERT_TRUE(modem.serve_until([&] { return s.disconnects > 0; }));
  EXPECT_TRUE(s.got.starts_with("Welkom PA3ABC bij de PKT_BX mailbox.\r")) << s.got;
  EXPECT_TRUE(
      s.got.ends_with("PKT_BX>\rPKT_BX> Geen invoer meer; de verbinding wordt verbroken.\r"))
      << s.got;
  stop(*gate, folders);
  EXPECT_NE(folders.log().find("PA3ABC from ax25 port 0: "), std::string::npos);
  EXPECT_NE(folders.log().find(" s, idle\n"), std::string::npos) << folders.log();
}

TEST(AgwGate, RegistersAgainWhenTheModemRestarts) {
  const Gate folders;
  const std::string want = folders.over_a_pipe("//bye\r");
  AgwPeer modem;
  const std::unique_ptr<GateUser> gate = folders.on_modem(modem);
  ASSERT_EQ(modem.take_registration(), "PE1NOD-1");
  modem.connect(0, kCaller);
  // Waits for a first frame, so the modem is lost during a visit and not before it.
  ASSERT_TRUE(modem.serve_until([&] { return modem.station(0, kCaller).frames > 0; }))
      << folders.log();
  modem.drop_gate();
  // Allows 10 seconds, because the gate has to notice the loss and connect again before it can
  // register.
  ASSERT_EQ(modem.take_registration(true, 10s), "PE1NOD-1");
  // Another caller has a station with no text yet, so what it got can be compared whole with a
  // single visit.
  modem.connect(0, "PA3XYZ");
  modem.type(0, "PA3XYZ", "//bye\r");
  ASSERT_TRUE(modem.serve_until([&] { return modem.station(0, "PA3XYZ").disconnects > 0; }))
      << folders.log();
  // The expected text was made for kCaller. The callsign is replaced where it first and last
  // stands, in the welcome and in the farewell.
  std::string theirs = want;
  theirs.replace(theirs.find(kCaller), kCaller.size(), "PA3XYZ");
  theirs.replace(theirs.rfind(kCaller), kCaller.size(), "PA3XYZ");
  EXPECT_EQ(modem.station(0, "PA3XYZ").got, theirs);
  EXPECT_NE(folders.log().find("lost the modem"), std::string::npos) << folders.log();
  stop(*gate, folders);
}

TEST(AgwGate, TurnsAwayACallerBeyondTheLimit) {
  const Gate folders;
  AgwPeer modem;
  const std::unique_ptr<GateUser> gate = folders.on_modem(modem, {"--max-connections", "1"});
  ASSERT_EQ(modem.take_registration(), "PE1NOD-1");
  // The order matters: this caller takes the only place, so the next one is turned away.
  modem.connect(0, kCaller);
  modem.connect(0, "PA3XYZ");
  const AgwPeer::Station& turned = modem.station(0, "PA3XYZ");
  ASSERT_TRUE(modem.serve_until([&] { return turned.disconnects > 0; }));
  EXPECT_EQ(turned.got, "PKT_BX> Even bezet; probeer het straks nog eens.\r");
  // The first visit must still work and end normally after the other was refused.
  modem.type(0, kCaller, "//bye\r");
  ASSERT_TRUE(modem.serve_until([&] { return modem.station(0, kCaller).disconnects > 0; }));
  stop(*gate, folders);
}

TEST(AgwGate, SaysInOneLineWhenTheModemCannotBeUsed) {
  const Gate folders;
  {
    AgwPeer modem;
    const std::unique_ptr<GateUser> gate = folders.on_modem(modem);
    // The peer refuses here, and the gate must then end with status 1 instead of trying again.
    EXPECT_EQ(modem.take_registration(false), "");
    EXPECT_EQ(gate->wait(), 1);
    EXPECT_EQ(gate->errors(), "mbxgate: --agw 127.0.0.1:" + std::to_string(modem.port()) +
                                  ": the modem refuses to register PE1NOD-1\n");
  }
  // Takes a port that a peer has just given up, so that nothing listens there and the connection
  // is refused.
  int closed_port = 0;
  {
    const AgwPeer gone;
    closed_port = gone.port();
  }
  const std::unique_ptr<GateUser> gate =
      folders.start({"--agw", std::to_string(closed_port), "--mycall", "PE1NOD"});
  EXPECT_EQ(gate->wait(), 1);
  EXPECT_EQ(gate->errors(),
            "mbxgate: --agw 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused\n");
}

}  // namespace
}  // namespace e2e

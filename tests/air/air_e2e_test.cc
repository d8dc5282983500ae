#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/air/agw_user.h"
#include "tests/air/process.h"
#include "tests/air/radio_modem.h"
#include "tests/box.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

// The box over real AX.25: mbxgate --agw on one software modem (direwolf),
// users at others, and the sound between them carried by the test's relay
// at the pace of the sample rate. Each case compares what the user got with
// what mbxgate sends over a pipe for the same input. Without direwolf these
// tests fail: they are run on purpose (scripts/test-air), and a machine that
// cannot run them has not passed them.

namespace air {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

constexpr const char* kBox = "PE1NOD-1";

struct User {
  std::string call;
  Words lines;
};

enum class Trouble { none, user_vanishes, modem_restarts };

struct AirCase {
  std::string name;
  int bps;
  std::vector<User> users;
  double drop = 0;   // of the transmissions, lost whole
  double noise = 0;  // of the transmissions, hit by a burst of noise
  Trouble trouble = Trouble::none;
};

void PrintTo(const AirCase& c, std::ostream* out) { *out << c.name; }

const Words kVisit = {"//lees 1203", "//bye"};

const AirCase kCases[] = {
    {"visit_1200", 1200, {{"PA3ABC", kVisit}}},
    {"visit_9600", 9600, {{"PA3ABC", kVisit}}},
    {"five_messages_1200", 1200, {{"PA3ABC", {"//lees 1200 1201 1203 1204 1282", "//bye"}}}},
    {"drops_a_fifth_1200", 1200, {{"PA3ABC", kVisit}}, 0.2},
    {"noise_bursts_1200", 1200, {{"PA3ABC", kVisit}}, 0, 0.3},
    {"two_users_1200", 1200, {{"PA3ABC", kVisit}, {"PD0QRS", {"//lees 1282", "//bye"}}}},
    {"user_vanishes_9600",
     9600,
     {{"PA3ABC", {"//lees 1200 1201 1203 1204 1282", "//bye"}}},
     0,
     0,
     Trouble::user_vanishes},
    {"modem_restarts_9600",
     9600,
     {{"PA3ABC", kVisit}, {"PD0QRS", kVisit}},
     0,
     0,
     Trouble::modem_restarts},
};

// The box's folders and the gate's log, one set per case.
struct Folders {
  Folders() { e2e::copy_sample_box(drive); }
  Words gate_words(const Words& more) const {
    Words words = {"--drive", "C=" + drive.path(), "--cd",    "C:\\BOX",
                   "--log",   logs / "log",        "--state", state.path()};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  std::map<std::string, std::string> env() const {
    return {{"TMPDIR", sessions.path()}, {"PATH", "/nonexistent"}};
  }
  // What mbxgate sends over a pipe to this user for the same lines.
  std::string over_a_pipe(const User& user) const {
    e2e::GateUser pipe(e2e::bin_dir() + "/mbxgate",
                       gate_words({"--eol", "cr", "--call", user.call}), e2e::Wire::pipes, env());
    for (const std::string& line : user.lines) pipe.type(line + "\r");
    pipe.stop_typing();
    std::string out = pipe.read_to_end();
    EXPECT_EQ(pipe.wait(), 0);
    return out;
  }
  std::string log() const { return logs.exists("log") ? logs.read("log") : ""; }
  e2e::TempDir drive;
  e2e::TempDir sessions;
  e2e::TempDir logs;
  e2e::TempDir state;
  e2e::TempDir air;
};

class Air : public testing::TestWithParam<AirCase> {};

// How long a visit may take on the air at worst, as a hang guard only.
constexpr auto kVisitTime = 150s;

TEST_P(Air, TheUserGetsWhatAPipeGets) {
  const AirCase& c = GetParam();
  ASSERT_FALSE(direwolf_program().empty()) << "direwolf is not installed: scripts/install-deps air";
  const Folders folders;
  // A longer FRACK on the users' side keeps the two ends from polling each
  // other at once after a loss.
  RadioModem node(folders.air / "node", ModemSettings{.bps = c.bps, .mycall = kBox, .retry = 4});
  std::vector<std::unique_ptr<RadioModem>> stations;
  for (const User& user : c.users) {
    stations.push_back(std::make_unique<RadioModem>(
        folders.air / user.call, ModemSettings{.bps = c.bps, .mycall = user.call, .frack = 5}));
  }
  const std::string report = folders.air / "report.txt";
  Words relay = {e2e::bin_dir() + "/air_relay",
                 "--drop",
                 std::to_string(c.drop),
                 "--noise",
                 std::to_string(c.noise),
                 "--seed",
                 std::to_string(c.name.size()),
                 "--report",
                 report,
                 "--spare",
                 "1",
                 node.tx() + ":" + node.rx()};
  for (const auto& station : stations) relay.push_back(station->tx() + ":" + station->rx());
  Process air(Start{.words = relay, .log = folders.air / "relay.log"});
  node.start();
  for (const auto& station : stations) station->start();

  Process gate(Start{.words =
                         [&] {
                           Words words = {e2e::bin_dir() + "/mbxgate"};
                           for (const std::string& w : folders.gate_words(
                                    {"--agw", std::to_string(node.agw_port()), "--mycall", kBox}))
                             words.push_back(w);
                           return words;
                         }(),
                     .env = folders.env()});
  const auto registered = [&](std::size_t times) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::size_t seen = 0;
      const std::string log = folders.log();
      for (std::size_t at = 0; (at = log.find("registered ", at)) != std::string::npos; ++at)
        ++seen;
      if (seen >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  ASSERT_TRUE(registered(1)) << folders.log();

  std::vector<std::unique_ptr<AgwUser>> users;
  for (std::size_t i = 0; i < c.users.size(); ++i) {
    users.push_back(std::make_unique<AgwUser>(stations[i]->agw_port(), c.users[i].call));
  }
  const auto visit = [&](std::size_t i) {
    ASSERT_TRUE(users[i]->connect(kBox, 60s)) << c.users[i].call << " could not connect";
    for (const std::string& line : c.users[i].lines) users[i]->type(line);
  };

  switch (c.trouble) {
    case Trouble::none: {
      for (std::size_t i = 0; i < users.size(); ++i) {
        // Two users who start in the same instant collide on every retry;
        // the second starts once the first has its menu.
        if (i > 0) {
          ASSERT_TRUE(users[0]->read_until("Vergadering vrijdag", 60s));
        }
        visit(i);
      }
      for (std::size_t i = 0; i < users.size(); ++i) {
        EXPECT_TRUE(users[i]->read_to_disconnect(kVisitTime)) << c.users[i].call;
        EXPECT_EQ(users[i]->got(), folders.over_a_pipe(c.users[i])) << c.users[i].call;
      }
      break;
    }
    case Trouble::user_vanishes: {
      visit(0);
      ASSERT_TRUE(users[0]->read_until("From:", 60s));
      stations[0]->kill();
      // The node's retries run out, and the visit ends whole.
      const auto deadline = std::chrono::steady_clock::now() + kVisitTime;
      while (folders.log().find("retries ran out") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
      }
      EXPECT_NE(folders.log().find("PA3ABC on port 0: gone, the modem's retries ran out"),
                std::string::npos)
          << folders.log();
      break;
    }
    case Trouble::modem_restarts: {
      visit(0);
      ASSERT_TRUE(users[0]->read_until("Welkom", 60s));
      node.kill();
      node.start();
      ASSERT_TRUE(registered(2)) << folders.log();
      visit(1);
      EXPECT_TRUE(users[1]->read_to_disconnect(kVisitTime));
      EXPECT_EQ(users[1]->got(), folders.over_a_pipe(c.users[1]));
      EXPECT_NE(folders.log().find("lost the modem"), std::string::npos) << folders.log();
      break;
    }
  }
  EXPECT_EQ(gate.stop(SIGTERM), 0);
  EXPECT_EQ(air.stop(SIGTERM), 0);
  // The trouble the case asked for came: the relay spreads it evenly.
  const std::string fates = folders.air.read("report.txt");
  if (c.drop > 0) {
    EXPECT_NE(fates.find(" lost\n"), std::string::npos) << fates;
  }
  if (c.noise > 0) {
    EXPECT_NE(fates.find(" noise\n"), std::string::npos) << fates;
  }
  // Nothing of any visit is left: no session, and every visit said its end.
  EXPECT_TRUE(e2e::sessions_left(folders.sessions.path()).empty());
  const std::string log = folders.log();
  std::size_t ends = 0;
  for (std::size_t at = 0; (at = log.find(" from ax25 port 0: ", at)) != std::string::npos; ++at)
    ++ends;
  EXPECT_EQ(ends, c.trouble == Trouble::modem_restarts ? 2u : users.size()) << log;
  std::printf("%s: %s\n", c.name.c_str(), log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, Air, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AirCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace air

/*
 * Runs whole command lines through parse_options and single addresses through the functions that
 * split and judge them. Lines that should parse are compared field by field; lines that should
 * fail are compared by the full text of their UsageError, so rewording a message in the parser
 * means changing it here too. Many parses run one after another in the same process, which works
 * only because parse_options resets getopt's state each time.
 */
#include "gate/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate/agw_modem.h"

namespace gate {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// The least that parse_options accepts without --help or --version: one drive and a starting
// directory.
const Words kBase = {"--drive", "C=/srv/pkt/C", "--cd", "C:\\BOX"};

// The extra words go last, so an option that ends them really has nothing after it to take as its
// value.
Words with(Words more) {
  Words words = kBase;
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Mixes "--name=value" with the value as a word of its own, since both forms must work. --agw and
// --mycall are left out because they are refused beside --listen and --call; they have a test
// below.
TEST(Options, TakesEverySetting) {
  const Options o = parse_options(with({"--drive=D=/srv/d",
                                        "--link",
                                        "ax25",
                                        "--eol=crlf",
                                        "--paclen",
                                        "64",
                                        "--call",
                                        "pa3abc",
                                        "--idle",
                                        "0.5",
                                        "--max-time",
                                        "20",
                                        "--run-timeout",
                                        "3",
                                        "--telnet",
                                        "--log",
                                        "stderr",
                                        "--listen",
                                        "127.0.0.1:6300",
                                        "--max-connections",
                                        "32",
                                        "--sysop",
                                        "pd0qrs-5",
                                        "--sysop",
                                        "PA3ABC",
                                        "--private",
                                        "open",
                                        "--state",
                                        "/tmp/state",
                                        "--charset",
                                        "UTF-8"}));
  // The drive from kBase comes first, then the added one. Only the first '=' ends the option's
  // name, so "--drive=D=/srv/d" keeps the one inside its value.
  EXPECT_EQ(o.drives, (Words{"C=/srv/pkt/C", "D=/srv/d"}));
  EXPECT_EQ(o.cd, "C:\\BOX");
  EXPECT_EQ(o.link, LinkKind::ax25);
  EXPECT_EQ(o.eol, LineEnd::crlf);
  EXPECT_EQ(o.paclen, 64);
  // Still in lower case: --call is passed on as typed.
  EXPECT_EQ(o.call, "pa3abc");
  EXPECT_EQ(o.idle, 500ms);
  EXPECT_EQ(o.max_time, 20s);
  EXPECT_EQ(o.run_timeout, 3s);
  EXPECT_TRUE(o.telnet);
  EXPECT_EQ(o.log, "stderr");
  EXPECT_EQ(o.listen, "127.0.0.1:6300");
  EXPECT_EQ(o.max_connections, 32);
  // Here the callsigns are upper-cased and lose their suffix, so "pd0qrs-5" becomes "PD0QRS"; they
  // stay in the order given.
  EXPECT_EQ(o.privacy.sysops, (Words{"PD0QRS", "PA3ABC"}));
  EXPECT_TRUE(o.privacy.open);
  EXPECT_EQ(o.state, "/tmp/state");
  EXPECT_EQ(o.charset, Charset::utf8);
}

// Pins the initial values in Options. The line end, packet length and callsign stay empty rather
// than get a value, so that later code can tell "not given" from a choice.
TEST(Options, DefaultsAreTheNodesUsualOnes) {
  const Options o = parse_options(kBase);
  EXPECT_EQ(o.link, LinkKind::automatic);
  EXPECT_FALSE(o.eol);
  EXPECT_FALSE(o.paclen);
  EXPECT_FALSE(o.call);
  EXPECT_FALSE(o.call_line);
  EXPECT_EQ(o.idle, 600s);
  EXPECT_EQ(o.max_time, 1800s);
  EXPECT_EQ(o.run_timeout, 30s);
  EXPECT_EQ(o.log, "syslog");
  EXPECT_EQ(o.max_connections, 8);
  EXPECT_TRUE(o.privacy.sysops.empty());
  EXPECT_FALSE(o.privacy.open);
  EXPECT_EQ(o.state, "/var/lib/pktbx");
  EXPECT_EQ(o.charset, Charset::cp437);
}

// Neither line has --drive or --cd, so both would throw if the early return came after the tests
// for those.
TEST(Options, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(parse_options({"--help"}).help);
  EXPECT_TRUE(parse_options({"--version"}).version);
}

struct Bad {
  Words words;
  std::string message;
};

TEST(Options, RefusesBadCommandLinesInOneLine) {
  // Rows built by with() meet the needs for a drive and a directory, so the fault they show is the
  // one they add. The last two rows spell out their words because they must lack one of these.
  // "-1" after --max-time is taken as its value, not as an option, and then fails the range.
  const Bad cases[] = {
      {with({"--frob"}), "unknown option --frob"},
      {with({"--paclen"}), "--paclen needs a value"},
      {with({"--paclen", "0"}), "--paclen 0: not a whole number from 1 to 65535"},
      {with({"--paclen", "12x"}), "--paclen 12x: not a whole number from 1 to 65535"},
      {with({"--idle", "0"}), "--idle 0: not a number of seconds from 0 to 86400"},
      {with({"--max-time", "-1"}), "--max-time -1: not a number of seconds from 0 to 86400"},
      {with({"--link", "tcp"}), "--link tcp: not auto, ax25 or stream"},
      {with({"--eol", "lf"}), "--eol lf: not cr or crlf"},
      {with({"--call", "X1", "--call-line"}), "--call and --call-line go alone"},
      {with({"--listen", "6300"}), "--listen 6300: not of the form ADDR:PORT"},
      {with({"--max-connections", "4"}), "--max-connections goes with --listen or --agw"},
      {with({"--trust-call-line"}), "--trust-call-line goes with --call-line"},
      {with({"--call-line", "--listen", "0.0.0.0:6300"}),
       "--call-line with --listen 0.0.0.0:6300 lets anyone who reaches that address claim any "
       "callsign; --trust-call-line if only the node can"},
      {with({"--agw", "8000"}), "--agw and --mycall go together"},
      {with({"--mycall", "PE1NOD"}), "--agw and --mycall go together"},
      {with({"--agw", "0", "--mycall", "PE1NOD"}), "--agw 0: not of the form PORT or HOST:PORT"},
      {with({"--agw", "8000", "--mycall", "PE1NOD-16"}), "--mycall PE1NOD-16: not a callsign"},
      {with({"--agw", "8000", "--mycall", "PE1NOD", "--listen", "127.0.0.1:1"}),
       "--agw and --listen go alone"},
      {with({"--agw", "8000", "--mycall", "PE1NOD", "--call-line"}),
       "--call and --call-line do not go with --agw"},
      {with({"stray"}), "unexpected word stray"},
      {{"--cd", "C:\\BOX"}, "--drive X=HOSTDIR is needed"},
      {{"--drive", "C=/x"}, "--cd X:\\PATH is needed"},
  };
  for (const Bad& c : cases) {
    try {
      parse_options(c.words);
      // Without this a line that wrongly parses would pass unnoticed, as nothing would reach the
      // catch.
      ADD_FAILURE() << c.message;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(Options, TakesACallsignLineOnALoopbackAddressOrWhenTheSysopTrustsIt) {
  const Options loopback = parse_options(with({"--call-line", "--listen", "127.0.0.1:6300"}));
  EXPECT_TRUE(loopback.call_line);
  EXPECT_FALSE(loopback.trust_call_line);
  // "[::]" is the address for all interfaces, not a loopback one, so this parses only because of
  // --trust-call-line.
  const Options trusted =
      parse_options(with({"--call-line", "--trust-call-line", "--listen", "[::]:6300"}));
  EXPECT_TRUE(trusted.trust_call_line);
  // Without --listen the node chose who reaches the gate.
  EXPECT_TRUE(parse_options(with({"--call-line"})).call_line);
}

TEST(ListenAddress, TellsLoopbackHostsFromOthers) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(loopback_host(host)) << host;
  }
  for (const char* host :
       {"0.0.0.0", "::", "192.0.2.1", "128.0.0.1", "::ffff:10.0.0.1", "fe80::1", "localhost", ""}) {
    EXPECT_FALSE(loopback_host(host)) << host;
  }
}

TEST(Options, TakesAModemsAgwPort) {
  // --max-connections is accepted without --listen because --agw is there. The callsign is
  // upper-cased but, unlike a sysop's, keeps its "-1".
  const Options o =
      parse_options(with({"--agw", "8000", "--mycall", "pe1nod-1", "--max-connections", "2"}));
  EXPECT_EQ(o.agw, "8000");
  EXPECT_EQ(o.mycall, "PE1NOD-1");
  EXPECT_EQ(o.max_connections, 2);
}

TEST(AgwAddress, IsLoopbackUnlessTold) {
  // A port alone gets the loopback host filled in.
  const auto bare = parse_agw_address("8000");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "127.0.0.1");
  EXPECT_EQ(bare->port, "8000");
  const auto v6 = parse_agw_address("[::1]:8001");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, "8001");
  // Port 0 is refused here, with or without a host, while split_listen_address takes it.
  for (const char* bad : {"", "0", "65536", "h:0", "h:", "x"}) {
    EXPECT_FALSE(parse_agw_address(bad)) << bad;
  }
}

TEST(ListenAddress, SplitsHostAndPort) {
  const auto v4 = split_listen_address("127.0.0.1:6300");
  // Stops the test here when there is no result, since the lines below would read an empty
  // optional.
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, "6300");
  // Port 0 is valid for listening: the system then picks a free port.
  const auto v6 = split_listen_address("[::1]:0");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, "0");
  // Each text breaks one rule: no colon, no host, no port, IPv6 without brackets, empty brackets,
  // a port that is no number, one just above 65535, and one with too many digits, which is refused
  // before it is converted.
  for (const char* bad :
       {"6300", ":6300", "host:", "::1:6300", "[]:1", "h:p", "h:65536", "h:1234567"}) {
    EXPECT_FALSE(split_listen_address(bad)) << bad;
  }
}

}  // namespace
}  // namespace gate

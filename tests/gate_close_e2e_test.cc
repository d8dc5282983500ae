#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/box.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

// How mbxgate's connections end: on time whatever the user does (above all
// a user who sends and never reads), in order (all that was sent, then the
// end of the stream, never a reset), and without leaving a session folder
// behind, even when a signal kills the connection's process.

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Words = std::vector<std::string>;

const std::string kBusy = "PKT_BX> Even bezet; probeer het straks nog eens.\r\n";
const std::string kRequest = "//lees 1203 1282 1283 1284 1285\r";

// The limit of the tests that never read, and what the gate takes past it
// by design.
constexpr std::chrono::seconds kMaxTimeLimit{2};
constexpr std::chrono::seconds kPastTheLimit{2};
// Beyond that, for the processes to start on a busy machine: a hang guard.
// The tests hold the gate to ending at all (it stayed for good before), not
// to the second: how far past its limit it goes is measured, not timed here.
constexpr std::chrono::seconds kGuard{10};

std::string gate_program() { return bin_dir() + "/mbxgate"; }

// The gate's folders: the sample box on drive C: with the five messages of
// kRequest 256 KiB each (one answer is far more than any socket holds), the
// temporary folder its sessions go to (TMPDIR), and one for its log.
struct Gate {
  Gate() {
    copy_sample_box(drive);
    std::string big = "From: PA3ABC\r\n";
    while (big.size() < (256 << 10)) big += "Een lange regel tekst voor een groot bericht.\r\n";
    for (const int number : {1203, 1282, 1283, 1284, 1285}) {
      drive.write("BOX/mail/0000" + std::to_string(number) + ".MES", big);
    }
  }
  Words arguments(const Words& more) const {
    Words words = {"--drive", "C=" + drive.path(), "--cd", "C:\\BOX", "--log", logs / "log"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  std::unique_ptr<GateUser> start(Wire wire, const Words& more,
                                  const std::string& program = gate_program()) const {
    return std::make_unique<GateUser>(
        program, arguments(more), wire,
        std::map<std::string, std::string>{{"TMPDIR", sessions.path()}, {"PATH", "/nonexistent"}});
  }
  std::string log() const { return logs.exists("log") ? logs.read("log") : ""; }
  // What there is now in the gate's temporary folder beside what the test
  // planted there: the sessions.
  std::vector<std::string> session_folders() const {
    std::vector<std::string> found;
    for (const std::string& name : sessions_left(sessions.path())) {
      if (std::find(planted.begin(), planted.end(), name) == planted.end()) found.push_back(name);
    }
    return found;
  }
  // The seconds the log gives the first connection that ended `how`, once
  // it is there (waiting up to `most`); nothing when it is not.
  std::optional<double> duration(const std::string& how, std::chrono::milliseconds most) const {
    const Clock::time_point deadline = Clock::now() + most;
    for (;;) {
      const std::string text = log();
      const std::size_t end = text.find(" s, " + how + "\n");
      if (end != std::string::npos) {
        const std::size_t start = text.rfind(' ', end - 1);
        return std::atof(text.c_str() + start + 1);
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  TempDir drive;
  TempDir sessions;
  TempDir logs;
  std::vector<std::string> planted;
};

// `mbxgate --listen 127.0.0.1:0` of a gate, and the port it took.
class Listener {
 public:
  Listener(const Gate& gate, const Words& more) {
    Words words = {"--listen", "127.0.0.1:0"};
    words.insert(words.end(), more.begin(), more.end());
    process_ = gate.start(Wire::pipes, words);
    const std::string said = "listening on 127.0.0.1:";
    for (const Clock::time_point deadline = Clock::now() + kGuard;
         port_ == 0 && Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      const std::string log = gate.log();
      if (const std::size_t at = log.find(said); at != std::string::npos) {
        port_ = std::atoi(log.c_str() + at + said.size());
      }
    }
  }
  ~Listener() {
    ::kill(process_->pid(), SIGTERM);
    process_->wait(kGuard);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  // The connections it serves, each a child of its own.
  std::vector<pid_t> connections() const { return children_of(process_->pid()); }
  // Waits until it serves none; false at the deadline.
  bool wait_until_idle(Clock::time_point deadline) const {
    while (!connections().empty()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

 private:
  std::unique_ptr<GateUser> process_;
  int port_ = 0;
};

// A TCP user of a listening gate.
class Client {
 public:
  // receive_buffer: the socket's, when it is to take little.
  explicit Client(int port, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void type(const std::string& bytes) const {
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until the output ends with `tail`, the connection ends or the
  // hang guard; gives all read so far.
  const std::string& read_until(const std::string& tail) {
    const Clock::time_point deadline = Clock::now() + kGuard;
    while (!out_.ends_with(tail) && read_some(deadline)) {
    }
    return out_;
  }
  // Reads to the end of the connection: 0 for an orderly end of stream,
  // else the error that ended it (ECONNRESET for a reset, ETIMEDOUT at the
  // hang guard).
  int read_to_end() {
    const Clock::time_point deadline = Clock::now() + kGuard;
    while (read_some(deadline)) {
    }
    return end_;
  }
  const std::string& output() const { return out_; }

 private:
  bool read_some(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      end_ = ETIMEDOUT;
      return false;
    }
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      end_ = n == 0 ? 0 : errno;
      return false;
    }
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  int end_ = ETIMEDOUT;
  std::string out_;
};

std::string menu_end() { return crlf(kMenuEnd); }

// How many requests the gate took on, by its log.
int answered(const std::string& log) {
  int count = 0;
  for (std::size_t at = 0; (at = log.find(" //lees ", at)) != std::string::npos; ++at) ++count;
  return count;
}

std::string many_requests() {
  std::string requests;
  for (int i = 0; i < 50; ++i) requests += kRequest;
  return requests;
}

TEST(GateClose, AListeningGateLetsAUserWhoNeverReadsGoAtMaxTimeAndFreesTheSlot) {
  const Gate gate;
  const Listener listener(gate, {"--max-connections", "1", "--max-time", "2"});
  ASSERT_GT(listener.port(), 0);
  const Clock::time_point connected = Clock::now();
  // A socket that takes little: the gate's writes fill up at once.
  const Client reader_of_nothing(listener.port(), 4096);
  ASSERT_TRUE(reader_of_nothing.connected());
  reader_of_nothing.type(many_requests());

  const std::optional<double> took = gate.duration("max-time", kMaxTimeLimit + kGuard);
  ASSERT_TRUE(took) << gate.log();
  EXPECT_LE(*took, std::chrono::duration<double>(kMaxTimeLimit + kPastTheLimit + kGuard).count());
  EXPECT_NE(gate.log().find("- from 127.0.0.1:"), std::string::npos) << gate.log();
  ASSERT_TRUE(listener.wait_until_idle(connected + kMaxTimeLimit + kPastTheLimit + kGuard));
  EXPECT_LT(answered(gate.log()), 50) << "the gate's writes never had to wait";

  // Its slot is free: the next user is served, not turned away.
  Client next(listener.port());
  ASSERT_TRUE(next.connected());
  EXPECT_TRUE(next.read_until(menu_end()).starts_with("Welkom bij de PKT_BX mailbox.\r\n"))
      << next.output();
}

struct NodeCase {
  std::string name;
  Wire wire;
  Words options;
  std::string end;  // as the log says it
};

TEST(GateClose, AGateANodeStartedLetsAUserWhoNeverReadsGoAtItsTimeLimit) {
  const NodeCase cases[] = {
      {"TCP, inetd-style", Wire::tcp, {"--max-time", "2"}, "max-time"},
      {"stream socket pair", Wire::stream, {"--max-time", "2"}, "max-time"},
      {"SEQPACKET socket pair", Wire::packets, {"--max-time", "2"}, "max-time"},
      {"TCP, idle while the answer waits", Wire::tcp, {"--idle", "2"}, "idle"},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Gate gate;
    const Clock::time_point start = Clock::now();
    const std::unique_ptr<GateUser> user = gate.start(c.wire, c.options);
    user->type(many_requests());
    EXPECT_EQ(user->wait(kMaxTimeLimit + kPastTheLimit + kGuard), 0);
    const auto gone = Clock::now() - start;
    const std::optional<double> took = gate.duration(c.end, 0ms);
    ASSERT_TRUE(took) << gate.log();
    EXPECT_LE(*took, std::chrono::duration<double>(kMaxTimeLimit + kPastTheLimit + kGuard).count());
    EXPECT_LT(gone, kMaxTimeLimit + kPastTheLimit + kGuard);
    EXPECT_LT(answered(gate.log()), 50) << "the gate's writes never had to wait";
    EXPECT_TRUE(gate.session_folders().empty());
  }
}

TEST(GateClose, AProgramThatHangsIsCutShortAtMaxTime) {
  const Gate gate;
  const TempDir programs;
  for (const char* name : {"mbxgate", "mbxlist", "command"}) {
    fs::copy_file(bin_dir() + "/" + name, programs / name);
  }
  programs.write("mbxread", "#!/bin/sh\n/bin/sleep 60\n", 0755);
  const std::unique_ptr<GateUser> user =
      gate.start(Wire::tcp, {"--max-time", "2", "--run-timeout", "30"}, programs / "mbxgate");
  user->read_until(menu_end());
  user->type("//lees 1203\r");
  user->read_to_end(kMaxTimeLimit + kPastTheLimit + kGuard);
  EXPECT_EQ(user->wait(), 0);
  EXPECT_TRUE(user->output().ends_with(menu_end() + kMaxTime)) << user->output();
  const std::optional<double> took = gate.duration("max-time", 0ms);
  ASSERT_TRUE(took) << gate.log();
  EXPECT_LE(*took, std::chrono::duration<double>(kMaxTimeLimit + kPastTheLimit + kGuard).count());
  EXPECT_EQ(user->left_behind(), 0);
}

struct OrderlyCase {
  std::string name;
  std::string typed;  // at once, on connecting, before reading anything
  std::string read;   // all the user reads
};

TEST(GateClose, EveryEndIsAnOrderlyEndOfStreamAfterAllThatWasSent) {
  // Far more than the gate reads before its answer, and less than the
  // kernel holds for it: unread input when the gate closes.
  const std::string chatter(60000, '\r');
  const OrderlyCase cases[] = {
      {"busy, to a node that sent its callsign", "pa3abc\r", kBusy},
      {"bad callsign, more typed after it", "NOCALL\r" + chatter, kBadCallsign},
      {"farewell, more typed after it", "pa3abc\r//bye\r" + chatter, "Tot ziens PA3ABC, 73!\r\n"},
  };
  for (const OrderlyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Gate gate;
    const Listener listener(gate, {"--max-connections", "1", "--call-line"});
    ASSERT_GT(listener.port(), 0);
    // For the busy line, one user who takes the only place first.
    std::optional<Client> first;
    if (c.read == kBusy) {
      first.emplace(listener.port());
      first->type("pa3abc\r");
      ASSERT_TRUE(first->read_until(menu_end()).ends_with(menu_end()));
    }
    Client user(listener.port());
    ASSERT_TRUE(user.connected());
    user.type(c.typed);
    const int end = user.read_to_end();
    EXPECT_EQ(end, 0) << "not an orderly end of stream: " << std::strerror(end);
    const std::string& got = user.output();
    EXPECT_TRUE(got.ends_with(c.read)) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
  }
}

// The gate's sessions after connections were killed: the killed ones' are
// gone once the next connection has started, and it and any connection
// still alive keep theirs.
TEST(GateClose, ConnectionsKilledByTheListenersSideLeaveNoSessionFolder) {
  // Folders it must leave alone: of the gate's pattern but open to others,
  // or without the file a connection holds, a link to one, and a private
  // session of dosrun.
  Gate gate;
  const TempDir elsewhere;
  elsewhere.make_folder("pktbx-gate-LINKED");
  elsewhere.write("pktbx-gate-LINKED/alive", "");
  ::chmod((elsewhere / "pktbx-gate-LINKED").c_str(), 0700);
  gate.sessions.make_folder("pktbx-gate-OPENED");
  gate.sessions.write("pktbx-gate-OPENED/alive", "");
  ::chmod((gate.sessions / "pktbx-gate-OPENED").c_str(), 0755);
  gate.sessions.make_folder("pktbx-gate-NOFILE");
  ::chmod((gate.sessions / "pktbx-gate-NOFILE").c_str(), 0700);
  fs::create_directory_symlink(elsewhere / "pktbx-gate-LINKED", gate.sessions / "pktbx-gate-LINKS");
  gate.sessions.make_folder("pktbx-DOSRUN");
  gate.planted = names_in(gate.sessions.path());

  const Listener listener(gate, {"--max-connections", "2"});
  ASSERT_GT(listener.port(), 0);
  Client bystander(listener.port());
  ASSERT_TRUE(bystander.read_until(menu_end()).ends_with(menu_end()));
  // A read runs a program, and so makes the connection's session, which a
  // kept menu does not need.
  bystander.type("//lees 1283\r");
  ASSERT_TRUE(bystander.read_until(crlf(kReaderEnd)).ends_with(crlf(kReaderEnd)));
  const std::vector<pid_t> alive = listener.connections();
  ASSERT_EQ(alive.size(), 1u);

  constexpr int kKills = 60;
  for (int kill = 0; kill < kKills; ++kill) {
    Client victim(listener.port());
    ASSERT_TRUE(victim.read_until(menu_end()).ends_with(menu_end())) << "kill " << kill;
    victim.type("//lees 1283\r");
    ASSERT_TRUE(victim.read_until(crlf(kReaderEnd)).ends_with(crlf(kReaderEnd))) << "kill " << kill;
    for (const pid_t connection : listener.connections()) {
      if (connection != alive.front()) ::kill(connection, SIGKILL);
    }
    ASSERT_NE(victim.read_to_end(), ETIMEDOUT) << "kill " << kill;
    for (const Clock::time_point deadline = Clock::now() + kGuard;
         listener.connections().size() > 1 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(5ms);
    }
  }

  Client next(listener.port());
  ASSERT_TRUE(next.read_until(menu_end()).ends_with(menu_end()));
  next.type("//lees 1283\r");
  ASSERT_TRUE(next.read_until(crlf(kReaderEnd)).ends_with(crlf(kReaderEnd)));
  EXPECT_EQ(gate.session_folders().size(), 2u);  // the two alive
  // The bystander's session was never touched: it is served as before.
  bystander.type("//lees 1283\r");
  EXPECT_TRUE(bystander.read_until(crlf(kReaderEnd)).ends_with(crlf(kReaderEnd)));
  for (Client* user : {&bystander, &next}) {
    user->type("//bye\r");
    EXPECT_EQ(user->read_to_end(), 0);
  }
  ASSERT_TRUE(listener.wait_until_idle(Clock::now() + kGuard));
  EXPECT_TRUE(gate.session_folders().empty());
  for (const std::string& name : gate.planted) EXPECT_TRUE(gate.sessions.exists(name)) << name;
  EXPECT_TRUE(elsewhere.exists("pktbx-gate-LINKED/alive"));
}

TEST(GateClose, ConnectionsANodeStartedAndASignalKilledLeaveNoSessionFolder) {
  const Gate gate;
  const int signals[] = {SIGKILL, SIGINT, SIGUSR1, SIGALRM, SIGKILL};
  for (const int signal : signals) {
    const std::unique_ptr<GateUser> user = gate.start(Wire::stream, {});
    user->read_until(menu_end());
    // A read runs a program, and so makes the session a kept menu does not.
    user->type("//lees 1283\r");
    user->read_until(crlf(kReaderEnd));
    // Its own, the one killed before gone as it started.
    EXPECT_EQ(gate.session_folders().size(), 1u);
    ::kill(user->pid(), signal);
    EXPECT_EQ(user->wait(), 128 + signal);
    // What the killed one left, until the next connection starts.
    EXPECT_EQ(gate.session_folders().size(), 1u);
  }
  const std::unique_ptr<GateUser> next = gate.start(Wire::stream, {});
  next->read_until(menu_end());
  next->type("//lees 1283\r");
  next->read_until(crlf(kReaderEnd));
  EXPECT_EQ(gate.session_folders().size(), 1u);
  next->type("//bye\r");
  next->read_to_end();
  EXPECT_EQ(next->wait(), 0);
  EXPECT_TRUE(gate.session_folders().empty());
}

}  // namespace
}  // namespace e2e

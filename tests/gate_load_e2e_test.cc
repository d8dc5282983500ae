// Many users of one box through one listening gate: thirty-two connections
// to `mbxgate --listen` at once, each reading messages of its own again and
// again, as the users of a node that has no inetd would.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/box.h"
#include "tests/count_setting.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"
#include "util/descriptor.h"
#include "util/loopback.h"
#include "util/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUsers = 32;
constexpr int kMessagesEach = 10;

int gate_rounds() { return e2e::count_setting("PKTBX_GATE_ROUNDS", 20); }

int message_of(int user, int k) { return 3000 + user * kMessagesEach + k; }
std::string message_text(int user, int k) {
  return "From: U" + std::to_string(user) + "\r\nBericht " + std::to_string(message_of(user, k)) +
         " voor gebruiker " + std::to_string(user) + "\r\n";
}
// Callsigns of one to six letters and digits with a digit: "U0TST" to "U31TST".
std::string callsign_of(int user) { return "U" + std::to_string(user) + "TST"; }

// The spellings of a read a user may type, taken in turn.
constexpr std::string_view kReadCommands[] = {"//lees", "//LEES", "lees", "R", "r", "  //Lees"};

using Fd = util::Descriptor;

using util::send_all;

// Reads until `size` bytes are there (nothing: to the end of the
// connection), the connection ends or the deadline passes.
std::string receive(int fd, std::optional<std::size_t> size, Clock::time_point deadline) {
  std::string text;
  char buffer[4096];
  while (!size || text.size() < *size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const std::size_t want = size ? std::min(sizeof buffer, *size - text.size()) : sizeof buffer;
    const ssize_t n = ::recv(fd, buffer, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// What the descriptors of a process are ("3 socket:[1234]", ...), sorted.
std::vector<std::string> descriptors_of(pid_t pid) {
  std::vector<std::string> open;
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
    // A socket or pipe keeps its kind, not its number: the next one made
    // gets another number and is the same to the count.
    std::string kind = target.string();
    if (const std::size_t colon = kind.find(":["); colon != std::string::npos) kind.resize(colon);
    open.push_back(entry.path().filename().string() + " " + kind);
  }
  std::sort(open.begin(), open.end());
  return open;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

// `mbxgate --listen` in a process of its own, with nothing open but its
// standard descriptors: input and output /dev/null, error a file the test
// reads at the end (the gate must leave it alone; its log is a file too).
class Listener {
 public:
  Listener(const std::vector<std::string>& options, const std::string& tmpdir,
           const std::string& error_file) {
    const std::string program = e2e::bin_dir() + "/mbxgate";
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = util::free_loopback_port();
      std::vector<std::string> words = {program, "--listen", "127.0.0.1:" + std::to_string(port_)};
      words.insert(words.end(), options.begin(), options.end());
      start(words, tmpdir, error_file);
      if (!wait_until_listening()) stop();
    }
  }
  ~Listener() { stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }

  // SIGTERM, and how it ended (its exit status, 128 + a signal; -1 when it
  // had not ended within the patience and was killed).
  int stop(std::chrono::seconds patience = std::chrono::seconds(10)) {
    if (pid_ < 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + patience;
    int result = -1;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (done < 0 && errno != EINTR) break;
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return result;
  }

 private:
  void start(const std::vector<std::string>& words, const std::string& tmpdir,
             const std::string& error_file) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
      if (!std::string_view(*v).starts_with("TMPDIR=")) variables.emplace_back(*v);
    }
    variables.push_back("TMPDIR=" + tmpdir);
    const util::Descriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const util::Descriptor error(
        ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    util::ChildSettings child;
    child.argv = words;
    child.environment = std::move(variables);
    child.input = util::Stdio::from(null.get());
    child.output = util::Stdio::from(null.get());
    child.error = util::Stdio::from(error.get());
    child.only_kept = true;
    util::Subprocess spawned(child);
    // The test stops the listener itself and waits for it.
    pid_ = spawned.release();
  }

  bool wait_until_listening() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it ended: the port was taken after all, or worse
        return false;
      }
      const Fd probe(util::connect_loopback(port_));
      if (probe.get() >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

// What went wrong with `got` where `expected` was due; "" when they agree.
std::string difference(const std::string& what, const std::string& expected,
                       const std::string& got) {
  if (got == expected) return "";
  const auto [e, g] = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
  const auto at = static_cast<std::size_t>(e - expected.begin());
  const std::size_t from = at < 40 ? 0 : at - 40;
  return what + ": " + std::to_string(got.size()) + " bytes where " +
         std::to_string(expected.size()) + " were due, apart from byte " + std::to_string(at) +
         ": \"" + got.substr(from, 120) + "\" where \"" + expected.substr(from, 120) + "\" was due";
}

// One user's connection: the callsign line, the menu, `rounds` reads of
// messages of its own, and the farewell. "" when everything came as due.
std::string visit(int port, int user, int rounds, const std::string& menu,
                  Clock::time_point deadline) {
  const Fd connection(util::connect_loopback(port));
  if (connection.get() < 0) return "cannot connect: " + std::string(std::strerror(errno));
  const std::string call = callsign_of(user);
  if (!send_all(connection.get(), call + "\r")) return "cannot send the callsign";
  const std::string welcome = "Welkom " + call + " bij de PKT_BX mailbox.\r\n" + menu;
  std::string problem = difference("the greeting and menu", welcome,
                                   receive(connection.get(), welcome.size(), deadline));
  if (!problem.empty()) return problem;

  std::mt19937 random(static_cast<unsigned>(user));
  for (int round = 0; round < rounds; ++round) {
    std::string request(kReadCommands[static_cast<std::size_t>(round) % std::size(kReadCommands)]);
    std::string expected;
    const int count = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      const int k = static_cast<int>(random() % kMessagesEach);
      request += " " + std::to_string(message_of(user, k));
      expected += message_text(user, k);
    }
    expected += e2e::crlf(e2e::kReaderEnd);
    if (!send_all(connection.get(), request + "\r")) {
      return "round " + std::to_string(round) + ": cannot send \"" + request + "\"";
    }
    problem = difference("round " + std::to_string(round) + " (" + request + ")", expected,
                         receive(connection.get(), expected.size(), deadline));
    if (!problem.empty()) return problem;
  }

  if (!send_all(connection.get(), "//bye\r")) return "cannot send //bye";
  // Then nothing more: the gate ends the connection.
  return difference("the farewell", "Tot ziens " + call + ", 73!\r\n",
                    receive(connection.get(), std::nullopt, deadline));
}

// Waits until the listener has no child and its descriptors are `settled`
// (or, with nothing given, for a moment without change); gives them.
std::vector<std::string> quiet_descriptors(pid_t listener,
                                           const std::optional<std::vector<std::string>>& settled,
                                           Clock::time_point deadline) {
  std::vector<std::string> now = descriptors_of(listener);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> then = descriptors_of(listener);
    const bool quiet =
        e2e::children_of(listener).empty() && (settled ? then == *settled : then == now);
    now = then;
    if (quiet || Clock::now() > deadline) return now;
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GateLoad, ThirtyTwoUsersReadTheirOwnMessagesAtOnce) {
  const int rounds = gate_rounds();
  e2e::Box box;
  box.write_config();
  for (int u = 0; u < kUsers; ++u) {
    for (int k = 0; k < kMessagesEach; ++k) box.write_message(message_of(u, k), message_text(u, k));
  }
  std::vector<e2e::Record> records;
  for (int i = 0; i < 8; ++i) {
    records.push_back({static_cast<unsigned char>(208 + i), "Onderwerp " + std::to_string(i)});
  }
  box.write_directory(records);
  // The menu every mbxlist writes, and the box as the programs leave it.
  const e2e::Result listed = box.dosrun({"mbxlist"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string menu = box.drive().read("BOX/pkthost.txt");
  ASSERT_TRUE(menu.ends_with(e2e::crlf(e2e::kMenuEnd))) << menu;
  const e2e::Result read = box.dosrun({"mbxread", std::to_string(message_of(0, 0))});
  ASSERT_EQ(read.status, 0) << read.err;
  const std::vector<std::string> drive_tree = box.drive().tree();

  const e2e::TempDir sessions;
  const e2e::TempDir state;
  const std::string log = box.tools() / "gate.log";
  const std::string error = box.tools() / "gate.err";
  Listener gate(
      {"--call-line", "--drive", "C=" + box.drive().path(), "--cd", "C:\\BOX", "--max-connections",
       std::to_string(kUsers), "--log", log, "--state", state.path()},
      sessions.path(), error);
  ASSERT_GT(gate.pid(), 0) << "mbxgate --listen did not start: " << file_text(error);

  const auto deadline =
      Clock::now() + std::chrono::seconds(60) + std::chrono::milliseconds(100) * rounds * kUsers;
  // One user alone first, so that whatever the listener opens once for good
  // is open before its descriptors are counted.
  const std::string first = visit(gate.port(), 0, 1, menu, deadline);
  ASSERT_EQ(first, "") << file_text(log);
  const std::vector<std::string> before = quiet_descriptors(gate.pid(), std::nullopt, deadline);
  ASSERT_TRUE(e2e::children_of(gate.pid()).empty()) << "the first user's gate has not ended";

  std::vector<std::string> problems(kUsers);
  {
    std::vector<std::jthread> users;
    for (int u = 0; u < kUsers; ++u) {
      users.emplace_back([&, u] {
        problems[static_cast<std::size_t>(u)] = visit(gate.port(), u, rounds, menu, deadline);
      });
    }
  }
  std::string all;
  for (int u = 0; u < kUsers; ++u) {
    if (!problems[static_cast<std::size_t>(u)].empty()) {
      all += callsign_of(u) + ": " + problems[static_cast<std::size_t>(u)] + "\n";
    }
  }
  EXPECT_EQ(all, "") << "the gate's log:\n" << file_text(log);

  const std::vector<std::string> after =
      quiet_descriptors(gate.pid(), before, Clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(joined(after), joined(before)) << "the listener's descriptors before and after";
  EXPECT_EQ(e2e::children_of(gate.pid()).size(), 0u) << "the listener still has children";
  EXPECT_EQ(e2e::tree_problem(drive_tree, box.drive().tree()), "");
  EXPECT_EQ(box.drive().read("BOX/pkthost.txt"), menu);
  EXPECT_EQ(joined(e2e::sessions_left(sessions.path())), "")
      << "left in the sessions' folder beside the menu records";

  EXPECT_EQ(gate.stop(), 0) << "mbxgate --listen on SIGTERM with nobody connected";
  EXPECT_EQ(file_text(error), "") << "mbxgate wrote to its standard error";
}

}  // namespace

// The order of the runs of one listening gate's users: whoever asks first
// is served first, however many ask while the box is busy. The box's lock
// is held by the test while the requests come in, so that each is known to
// wait before the next is typed; the gate's log then shows the order of
// the runs once the lock goes.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/posix/drive_lock.h"
#include "gate/box_session.h"
#include "tests/box.h"
#include "tests/gate_user.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"
#include "util/descriptor.h"
#include "util/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using e2e::copy_sample_box;
using e2e::crlf;
using e2e::GateUser;
using e2e::TempDir;
using e2e::Wire;

// Only a guard against a hang: every wait below ends on what it waits for.
constexpr auto kGuard = 60s;
constexpr int kUsers = 6;
// Messages of the sample box that every caller may read.
const int kMessages[kUsers] = {1203, 1282, 1283, 1203, 1282, 1283};

std::string call_of(int user) { return "PA" + std::to_string(user + 1) + "ORD"; }

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits, in steps, until `done` holds or the guard passes.
template <typename Done>
bool wait_for(Done done) {
  for (const Clock::time_point deadline = Clock::now() + kGuard; Clock::now() < deadline;
       std::this_thread::sleep_for(5ms)) {
    if (done()) return true;
  }
  return done();
}

// A lock request of one of `pids` that waits for an flock: /proc/locks
// shows it as "-> FLOCK".
bool waits_for_a_lock(const std::vector<pid_t>& pids) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, mode;
    pid_t pid = 0;
    if (!(words >> number >> arrow >> kind >> advisory >> mode >> pid)) continue;
    if (arrow == "->" && kind == "FLOCK" &&
        std::find(pids.begin(), pids.end(), pid) != pids.end()) {
      return true;
    }
  }
  return false;
}

class User {
 public:
  explicit User(int port) : fd_(util::connect_loopback(port)) {}
  bool connected() const { return fd_.get() >= 0; }
  bool type(const std::string& text) const { return util::send_all(fd_.get(), text); }
  // Reads until what came ends with `tail`; false at the guard or the end.
  bool read_until(const std::string& tail) {
    const Clock::time_point deadline = Clock::now() + kGuard;
    while (!said_.ends_with(tail)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[65536];
      const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      said_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& said() const { return said_; }

 private:
  util::Descriptor fd_;
  std::string said_;
};

TEST(GateOrder, UsersWhoAskWhileTheBoxIsBusyAreServedInTheOrderTheyAsked) {
  const TempDir drive;
  copy_sample_box(drive);
  const TempDir sessions;
  const TempDir logs;
  const std::string log = logs / "log";
  const std::unique_ptr<GateUser> listener = std::make_unique<GateUser>(
      e2e::bin_dir() + "/mbxgate",
      std::vector<std::string>{"--listen", "127.0.0.1:0", "--call-line", "--max-connections",
                               std::to_string(kUsers), "--drive", "C=" + drive.path(), "--cd",
                               "C:\\BOX", "--log", log},
      Wire::pipes, std::map<std::string, std::string>{{"TMPDIR", sessions.path()}});
  int port = 0;
  const std::string listening = "listening on 127.0.0.1:";
  ASSERT_TRUE(wait_for([&] {
    const std::string text = file_text(log);
    const std::size_t at = text.find(listening);
    if (at != std::string::npos) port = std::atoi(text.c_str() + at + listening.size());
    return port > 0;
  })) << file_text(log);

  std::vector<std::unique_ptr<User>> users;
  for (int u = 0; u < kUsers; ++u) {
    users.push_back(std::make_unique<User>(port));
    ASSERT_TRUE(users.back()->connected());
    ASSERT_TRUE(users.back()->type(call_of(u) + "\r"));
    ASSERT_TRUE(users.back()->read_until(crlf(e2e::kMenuEnd))) << users.back()->said();
  }

  // The box busy as mbxstore keeps it, with the lock the gate takes.
  dos::DriveLock busy;
  ASSERT_TRUE(busy.lock(gate::prepare_box({"C=" + drive.path()}, "C:\\BOX").folders));
  ASSERT_TRUE(users[0]->type("//lees " + std::to_string(kMessages[0]) + "\r"));
  // The first has the turn and waits for the lock; each after it waits in
  // the queue, behind all who asked before.
  ASSERT_TRUE(wait_for([&] { return waits_for_a_lock(e2e::children_of(listener->pid())); }));
  for (int u = 1; u < kUsers; ++u) {
    ASSERT_TRUE(users[u]->type("//lees " + std::to_string(kMessages[u]) + "\r"));
    const std::string queued = call_of(u) + " waits for the box, " + std::to_string(u) + " ahead";
    ASSERT_TRUE(wait_for([&] { return file_text(log).find(queued) != std::string::npos; }))
        << file_text(log);
  }
  busy.release();

  for (int u = 0; u < kUsers; ++u) {
    ASSERT_TRUE(users[u]->read_until(crlf(e2e::kReaderEnd))) << call_of(u);
    EXPECT_NE(users[u]->said().find(std::to_string(kMessages[u])), std::string::npos)
        << users[u]->said();
  }
  // The runs, in the order the log has them.
  const std::string text = file_text(log);
  std::vector<std::size_t> at;
  for (int u = 0; u < kUsers; ++u) {
    at.push_back(text.find(call_of(u) + " //lees " + std::to_string(kMessages[u]) + ": read"));
    ASSERT_NE(at.back(), std::string::npos) << text;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  for (const auto& user : users) {
    EXPECT_TRUE(user->type("//bye\r"));
    EXPECT_TRUE(user->read_until("73!\r\n")) << user->said();
  }
  ::kill(listener->pid(), SIGTERM);
  EXPECT_EQ(listener->wait(kGuard), 0);
}

}  // namespace

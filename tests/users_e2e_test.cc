// Many users of one box at once: thirty-two workers each starting mbxread
// and mbxlist through dosrun again and again, all in one session or each in
// a session of its own. Half of them hold the drive's lock across a run and
// their look at what it wrote, as a host script does with flock(1); the
// others leave the locking to the programs, which must then keep out of the
// way of the first half by themselves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/children.h"
#include "tests/count_setting.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 32;
constexpr int kMessagesEach = 10;

int users_rounds() { return e2e::count_setting("PKTBX_USERS_ROUNDS", 40); }

// Each worker asks for messages of its own, so that an output another
// worker's run wrote shows at once.
int message_of(int worker, int k) { return 2000 + worker * kMessagesEach + k; }
std::string message_text(int worker, int k) {
  return "From: W" + std::to_string(worker) + "\r\nBericht " +
         std::to_string(message_of(worker, k)) + " van werker " + std::to_string(worker) + "\r\n";
}

bool holds_the_lock(int worker) { return worker % 2 == 0; }

// The lock a host script takes on the drive folder: flock on a descriptor of
// the folder itself, handed on to the programs it starts.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + folder);
  }
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  int fd() const { return fd_; }
  void lock() const {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::runtime_error("cannot lock the drive folder");
    }
  }
  void unlock() const { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

struct Users {
  const e2e::Box& box;
  // The session of each worker.
  std::vector<std::string> sessions;
  std::string menu;                     // pkthost.txt as every mbxlist writes it
  std::vector<std::string> drive_tree;  // of the box, between runs
  Clock::time_point deadline;
};

e2e::Result dosrun(const Users& users, const std::string& session,
                   const std::vector<std::string>& program, std::vector<int> keep) {
  std::vector<std::string> words = {
      "--session", session, "--drive", "C=" + users.box.drive().path(), "--cd", "C:\\BOX"};
  words.insert(words.end(), program.begin(), program.end());
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(users.deadline - Clock::now());
  return e2e::run("dosrun", words,
                  {.cwd = users.box.drive().path(),
                   .env = {{"COMSPEC", std::nullopt}},
                   .timeout = std::max(left, std::chrono::milliseconds(1)),
                   .keep = std::move(keep)});
}

// What is wrong with the session folder: anything but the state and its
// lock (a temporary of the state, say, that a writer left).
std::string session_problem(const std::string& session) {
  const std::vector<std::string> names = e2e::names_in(session);
  if (names == std::vector<std::string>{"lock", "state"}) return "";
  return "the session folder " + session + " holds " + joined(names) + "; ";
}

// One worker's rounds; "" when every one went as it should.
std::string work(const Users& users, int worker, int rounds) {
  const e2e::TempDir& drive = users.box.drive();
  const std::string& session = users.sessions[static_cast<std::size_t>(worker)];
  const FolderLock lock(drive.path());
  std::mt19937 random(static_cast<unsigned>(worker));
  for (int round = 0; round < rounds; ++round) {
    const bool read = random() % 10 < 7;
    std::vector<std::string> program = {read ? "mbxread" : "mbxlist"};
    std::string expected;
    if (read) {
      const int count = 1 + static_cast<int>(random() % 5);
      for (int i = 0; i < count; ++i) {
        const int k = static_cast<int>(random() % kMessagesEach);
        program.push_back(std::to_string(message_of(worker, k)));
        expected += message_text(worker, k);
      }
      expected += e2e::crlf(e2e::kReaderEnd);
    }
    const bool holds = holds_the_lock(worker);
    if (holds) lock.lock();
    const e2e::Result o =
        dosrun(users, session, program, holds ? std::vector{lock.fd()} : std::vector<int>{});
    std::string problem;
    if (o.status != 0 || !o.out.empty() || !o.err.empty()) {
      problem += "status " + std::to_string(o.status) + ", standard output \"" + o.out +
                 "\", standard error \"" + o.err + "\"; ";
    }
    if (holds) {
      const std::string output = read ? "BOX/temp.txt" : "BOX/pkthost.txt";
      const std::string written = drive.exists(output) ? drive.read(output) : "(missing)";
      if (written != (read ? expected : users.menu)) {
        problem += output + " reads \"" + written + "\"; ";
      }
      problem += e2e::tree_problem(users.drive_tree, drive.tree());
      problem += session_problem(session);
      lock.unlock();
    }
    if (!problem.empty())
      return "round " + std::to_string(round) + " (" + joined(program) + "): " + problem;
  }
  return "";
}

// A box with every worker's messages and a directory, its menu and its tree
// once mbxlist and mbxread have each run in it.
struct UsersBox : e2e::Box {
  UsersBox() {
    write_config();
    for (int w = 0; w < kWorkers; ++w) {
      for (int k = 0; k < kMessagesEach; ++k) write_message(message_of(w, k), message_text(w, k));
    }
    std::vector<e2e::Record> records;
    for (int i = 0; i < 8; ++i) {
      records.push_back({static_cast<unsigned char>(208 + i), "Onderwerp " + std::to_string(i)});
    }
    write_directory(records);
  }
};

void run_users(bool shared_session) {
  const int rounds = users_rounds();
  const UsersBox box;
  const e2e::TempDir own_sessions;
  Users users{box, {}, {}, {}, {}};
  for (int w = 0; w < kWorkers; ++w) {
    users.sessions.push_back(shared_session ? box.session()
                                            : own_sessions / ("u" + std::to_string(w)));
  }
  users.deadline =
      Clock::now() + std::chrono::seconds(60) + std::chrono::milliseconds(200) * rounds * kWorkers;

  const e2e::Result listed = box.dosrun({"mbxlist"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  users.menu = box.drive().read("BOX/pkthost.txt");
  ASSERT_TRUE(users.menu.starts_with(e2e::crlf(e2e::kMenuPrompt))) << users.menu;
  ASSERT_TRUE(users.menu.ends_with(e2e::crlf(e2e::kMenuEnd))) << users.menu;
  ASSERT_GT(std::count(users.menu.begin(), users.menu.end(), '\n'), 5)
      << "the menu lists no record: " << users.menu;
  const e2e::Result read = box.dosrun({"mbxread", std::to_string(message_of(0, 0))});
  ASSERT_EQ(read.status, 0) << read.err;
  ASSERT_EQ(read.out, "");
  users.drive_tree = box.drive().tree();

  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(e2e::start_child("worker " + std::to_string(w), report[1], {report[0]},
                                       [&users, w, rounds] {
                                         // Its group goes with it when it is
                                         // killed at the deadline.
                                         ::setpgid(0, 0);
                                         return work(users, w, rounds);
                                       }));
  }
  std::string problems = e2e::wait_for(workers, users.deadline + std::chrono::seconds(10));
  ::close(report[1]);
  problems += e2e::drain(report[0]);
  ::close(report[0]);
  EXPECT_EQ(problems, "");

  EXPECT_EQ(e2e::tree_problem(users.drive_tree, box.drive().tree()), "");
  EXPECT_EQ(box.drive().read("BOX/pkthost.txt"), users.menu);
  std::vector<std::string> sessions = users.sessions;
  sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
  std::string left;
  for (const std::string& session : sessions) left += session_problem(session);
  EXPECT_EQ(left, "");
}

TEST(UsersEndToEnd, ThirtyTwoUsersInOneSession) { run_users(true); }

TEST(UsersEndToEnd, ThirtyTwoUsersEachInASessionOfTheirOwn) { run_users(false); }

}  // namespace

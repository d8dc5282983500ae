#include "gate/run_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/posix/testing.h"

namespace gate {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Only a guard against a hang: every turn below that is due comes.
constexpr auto kGuard = 20s;

// The listening process's side, served on a thread of its own until it goes.
class Server {
 public:
  Server() : thread_([this] { serve(); }) {}
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A new seat, as the listener makes one before it forks.
  int seat() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return queue_.seat();
  }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds;
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        queue_.watch(fds);
      }
      ::poll(fds.data(), fds.size(), 5);
      const std::lock_guard<std::mutex> hold(mutex_);
      queue_.serve(fds, 0);
    }
  }

  std::mutex mutex_;
  RunQueue queue_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often the log says the caller waited.
int waits_of(const std::string& log, const std::string& call) {
  int count = 0;
  const std::string line = call + " waits for the box";
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RunQueue, HandsTheTurnOnInOrderPastThoseWhoGaveUpOrWentAway) {
  const dos::TempFolder folder;
  const std::string log_file = folder.path() + "/log";
  const Log log(log_file);
  Server server;
  auto first = std::make_unique<QueueSeat>(server.seat(), log);
  QueueSeat second(server.seat(), log);
  QueueSeat third(server.seat(), log);
  first->name("PA1ABC");
  second.name("PA2ABC");
  third.name("PA3ABC");

  ASSERT_TRUE(first->wait(Clock::now() + kGuard));
  // Not while the first has it, however long it waits.
  EXPECT_FALSE(second.wait(Clock::now() + 100ms));
  // The first's connection ends holding the turn: it passes on, and not to
  // the second, who gave up.
  first.reset();
  ASSERT_TRUE(third.wait(Clock::now() + kGuard));
  // A turn given up never comes late: the second's next one waits for the
  // third's, then comes.
  const int said = waits_of(text_of(log_file), "PA2ABC");
  std::atomic<bool> second_has_it = false;
  std::thread asker([&] { second_has_it = second.wait(Clock::now() + kGuard); });
  for (const Clock::time_point until = Clock::now() + kGuard;
       waits_of(text_of(log_file), "PA2ABC") == said && Clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  // Queued behind the third.
  ASSERT_GT(waits_of(text_of(log_file), "PA2ABC"), said) << text_of(log_file);
  EXPECT_FALSE(second_has_it);
  third.done();
  asker.join();
  EXPECT_TRUE(second_has_it);
  second.done();
}

TEST(QueueSeat, WithoutAQueueEveryTurnComesAtOnce) {
  QueueSeat none;
  EXPECT_TRUE(none.wait(Clock::now()));
  none.done();
  EXPECT_TRUE(none.wait(Clock::now()));
}

}  // namespace
}  // namespace gate

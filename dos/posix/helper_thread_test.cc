#include "dos/posix/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace dos {
namespace {

TEST(HelperThread, JobsRunInTheirOrderAndWaitSeesThemDone) {
  std::string done;
  {
    HelperThread helper;
    for (char c = 'a'; c <= 'z'; ++c) helper.run([&done, c] { done += c; });
    helper.wait();
    EXPECT_EQ(done, "abcdefghijklmnopqrstuvwxyz");
    helper.run([&done] { done += '!'; });
  }
  // Ending waits for the job at hand.
  EXPECT_EQ(done, "abcdefghijklmnopqrstuvwxyz!");
}

TEST(HelperThread, AJobRunsBesideItsGiver) {
  std::atomic<bool> given{false};
  std::atomic<bool> seen{false};
  HelperThread helper;
  // The job waits for what its giver does after handing it over, which it
  // could not see if it ran where it was given.
  helper.run([&] {
    // A hang guard only: a job run where it was given waits it out and fails.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!given.load() && std::chrono::steady_clock::now() < give_up) {
    }
    seen = given.load();
  });
  given = true;
  helper.wait();
  EXPECT_TRUE(seen.load());
}

TEST(HelperThread, NothingToWaitForBeforeTheFirstJob) {
  HelperThread helper;
  helper.wait();
}

}  // namespace
}  // namespace dos

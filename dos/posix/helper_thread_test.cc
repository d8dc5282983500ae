#include "dos/posix/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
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
    while (!given.load()) {
    }
    seen = true;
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

#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Work the program need not wait for at once (writing a block out, freeing
// a removed file's blocks), done on a thread of its own while the program
// goes on.

namespace dos {

// Runs jobs one at a time, in the order given, on a thread started with the
// first of them. Where no thread can be started, a job runs where it is
// given, and so it does in a child forked from the process that started the
// thread (the child has no such thread). A job throws nothing: what it has
// to tell, it keeps where its giver looks once wait() returns.
class HelperThread {
 public:
  HelperThread() = default;
  // Waits for the job at hand and ends the thread.
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Hands over a job once the one before has ended.
  void run(std::function<void()> job);
  // Returns once the job handed over last has ended.
  void wait();

 private:
  void serve();
  // Whether jobs go to the thread: one was started, in this very process.
  bool served() const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // set while a job waits or runs
  // Whether a job waits or runs, read without the lock: a giver that waits
  // for a job about to end looks a while before it sleeps, as being woken
  // again can cost more than the rest of a write.
  std::atomic<bool> busy_{false};
  bool ending_ = false;
  bool started_ = false;
  pid_t owner_ = 0;  // the process that started the thread
  std::thread thread_;
};

}  // namespace dos

#include "dos/posix/helper_thread.h"

#include <unistd.h>

#include <system_error>
#include <utility>

namespace dos {

namespace {

// How often a giver looks for the end of a job before it sleeps, giving way
// to other threads between looks: about 0.2 ms, longer than the write of a
// block of the reader's output takes.
constexpr int kLooks = 200;

}  // namespace

HelperThread::~HelperThread() {
  if (!thread_.joinable()) return;
  if (::getpid() != owner_) {
    // A forked child's copy of a thread that runs in its parent only: there
    // is nothing to join, and the copy is left as it is.
    new std::thread(std::move(thread_));
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool HelperThread::served() const { return thread_.joinable() && ::getpid() == owner_; }

void HelperThread::run(std::function<void()> job) {
  wait();
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { serve(); });
      owner_ = ::getpid();
    } catch (const std::system_error&) {
      // No thread to be had: the jobs run here.
    }
  }
  if (!served()) {
    job();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
}

void HelperThread::wait() {
  if (!served()) return;
  for (int look = 0; look < kLooks && busy_.load(std::memory_order_acquire); ++look) {
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !job_; });
}

void HelperThread::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ || ending_; });
    if (!job_) return;
    lock.unlock();
    job_();
    lock.lock();
    job_ = nullptr;
    busy_.store(false, std::memory_order_release);
    changed_.notify_all();
  }
}

}  // namespace dos

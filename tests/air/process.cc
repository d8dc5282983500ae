/*
 * Starts a program in a process group of its own, reaps it and kills what is left of the group;
 * free_port() finds a port that nothing is bound to. A status_ below zero means the child is not
 * yet reaped, and once wait() has set it, wait(), stop() and the destructor leave the process
 * alone.
 */
#include "tests/air/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "util/subprocess.h"

extern char** environ;

namespace air {

Process::Process(const Start& start) {
  util::ChildSettings child;
  child.argv = start.words;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // A variable the caller sets is left out here, so that its name does not reach the child
    // twice.
    if (!start.env.contains(variable.substr(0, variable.find('=')))) {
      child.environment.push_back(variable);
    }
  }
  for (const auto& [name, value] : start.env) child.environment.push_back(name + "=" + value);
  child.cwd = start.folder;
  // A FIFO opens once its other end is there: that waits in the child.
  child.input = util::Stdio::file(start.input);
  child.output = start.log.empty() ? util::Stdio::null() : util::Stdio::file(start.log);
  child.error = child.output;
  child.only_kept = true;
  child.group = util::ChildSettings::Group::own;
  util::Subprocess spawned(child);
  // The test waits for it and kills its group itself.
  pid_ = spawned.release();
  if (pid_ < 0) throw std::runtime_error("cannot start " + start.words.front());
}

Process::~Process() {
  if (status_ < 0) stop(SIGKILL);
}

int Process::wait(int seconds) {
  if (status_ >= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by a signal becomes 128 plus its number, so SIGKILL gives 137. The kill that follows
      // takes whatever the child left running in its group.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      ::kill(-pid_, SIGKILL);
      return status_;
    }
    if (done < 0 && errno != EINTR) return status_ = 255;
    // The loop goes on after this kill until the child is reaped, so none is left a zombie.
    if (std::chrono::steady_clock::now() >= deadline) ::kill(-pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Process::stop(int signal) {
  // The kernel may have given a reaped pid to another process, so no signal is sent.
  if (status_ >= 0) return status_;
  ::kill(-pid_, signal);
  return wait(20);
}

int free_port() {
  // direwolf takes no AGW port above 49151, and the kernel's own choices
  // lie above 32767: one is drawn below those.
  static std::mt19937 random(
      static_cast<unsigned>(::getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    // The remainder is at most 11999, so draws run from 20000 to 31999; a port that bind() refuses
    // leads to another draw.
    const int port = 20000 + static_cast<int>(random() % 12000);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
}

}  // namespace air

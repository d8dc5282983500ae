#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// A helper program of the air tests (a modem, the relay, the gate), started
// in a process group of its own and killed with it when it goes.

namespace air {

struct Start {
  std::vector<std::string> words{};          // the program (a path) and its arguments
  std::string folder{};                      // where it starts; empty: here
  std::map<std::string, std::string> env{};  // set beside the test's own
  std::string input = "/dev/null";           // opened as standard input (in the child)
  std::string log{};                         // standard output and error; empty: /dev/null
};

class Process {
 public:
  explicit Process(const Start& start);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Sends the signal to the whole group and waits (up to 20 s, then
  // SIGKILL) for the program; its exit status, or 128 + the signal.
  int stop(int signal);
  // Waits for the program's own end (up to `seconds`, then SIGKILL).
  int wait(int seconds);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();

}  // namespace air

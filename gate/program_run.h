#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gate/box_lock.h"
#include "gate/box_output.h"
#include "gate/box_session.h"
#include "gate/connection_session.h"
#include "gate/menu_cache.h"

// One connection's runs of the box's programs. Each run starts in a session
// of the connection's own at --cd, under the drive lock, which it keeps
// until the program's file has been read: the files have fixed names, and
// the next user's run must not rewrite one before it is read. The lock goes
// before anything is sent, so a slow user holds up nobody.

namespace gate {

struct RunOutcome {
  enum class Kind : std::uint8_t { answer, busy, failed };
  Kind kind = Kind::failed;
  std::string text;      // the answer, lines ending in CR LF
  std::string why;       // for the log, when the run failed
  bool console = false;  // the text is the program's console line, not its file
};

struct RunSettings {
  std::string programs;  // the folder of mbxlist, mbxread and the interpreter
  std::chrono::milliseconds run_timeout{30000};
  std::chrono::milliseconds lock_wait{20000};
  // The connection's time limit: no wait for the lock and no run goes on
  // past it.
  std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
};

class ProgramRunner {
 public:
  // seat: the connection's place in the gate's queue, for its turns.
  ProgramRunner(const BoxSession& box, QueueSeat& seat, RunSettings settings);

  // mbxlist: its menu file.
  RunOutcome list();
  // mbxread with the words of the request: its console line when it wrote
  // one, else the reader output file. With held, under that lock (taken
  // for the check of the request), else under a turn of its own.
  RunOutcome read(const std::vector<std::string>& words, BoxLock* held = nullptr);

  QueueSeat& seat() { return seat_; }

 private:
  // inputs: for mbxlist, what its menu depends on, taken before the lock.
  RunOutcome run(Program program, const std::vector<std::string>& words, BoxLock* held,
                 const std::optional<std::string>& inputs = std::nullopt);
  // The program's run under the lock.
  RunOutcome run_locked(Program program, const std::vector<std::string>& words, const BoxLock& lock,
                        const std::optional<std::string>& inputs);
  // The run timeout, or less where the connection's time limit comes first.
  std::chrono::milliseconds run_time() const;

  const BoxSession& box_;
  QueueSeat& seat_;
  RunSettings settings_;
  // Made at the first run, removed with the runner.
  std::optional<ConnectionSession> session_;
  MenuCache menus_;
};

// How a program run ended.
struct Ended {
  enum class Kind : std::uint8_t { exited, not_started, timed_out };
  Kind kind = Kind::not_started;
  int status = 0;      // exit status, or 128 + the signal that ended it
  std::string output;  // what it wrote on its standard output and error
  std::string fault;   // why it did not start
};

// Starts `program` with `words`, environment `environment`, standard input
// /dev/null, standard output and error a pipe, the descriptors `kept` at the
// same numbers and no other, in a process group of its own, and waits for
// it; at the timeout the whole group is killed. So is whatever of the group
// outlives the program, and reaped when the caller is a subreaper (without
// one, init reaps it). Needs SIGCHLD not ignored.
Ended run_program(const std::string& program, const std::vector<std::string>& words,
                  std::vector<std::string> environment, const std::vector<int>& kept,
                  std::chrono::milliseconds timeout);

}  // namespace gate

#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/failure.h"

// Starting the programs and timing them. Each run goes through a small
// waiter process (the bench started again with --waiter), which forks, runs
// the program and reports the wall time from the fork to the end and the
// peak memory of the program and all it waited for.

namespace bench {

// One program start: its words, its environment on top of the bench's own,
// its host working directory and where its standard output goes.
struct Start {
  std::vector<std::string> words;
  std::vector<std::string> environment;  // NAME=VALUE, replacing the bench's
  std::filesystem::path folder;
  std::filesystem::path output = "/dev/null";
  // Standard error, shown when the program fails.
  std::filesystem::path errors = "/dev/null";
  std::filesystem::path input = "/dev/null";
};

struct Sample {
  double seconds = 0;
  long max_rss_kib = 0;  // the largest of the process and its descendants
};

// The bench's own executable, which is also the waiter.
std::filesystem::path own_path();

// The waiter's whole work: runs words and writes "SECONDS KIB STATUS" into
// the file result. Returns the waiter's exit status.
int waiter(const char* result, char** words);

// Starts a program through the waiter and waits for it; throws Failure
// when it does not exit with status 0. The waiter's result file goes beside
// start.errors.
Sample run(const Start& start);

// Starts the programs one after another, each once it knows the one before
// has ended, and returns the wall time from the first start to the last end.
double run_in_turn(const std::vector<Start>& starts);
// Starts them all at once and waits for every one; the wall time from the
// first start to the last end. Throws Failure when any one fails, once all
// have ended.
double run_together(const std::vector<Start>& starts);

// A worker's whole work (the bench started again with --repeat): runs words
// the given number of times, one run after the other, and stops at the first
// that does not exit with status 0. Returns its own exit status.
int repeat(int times, char** words);

// A program timed against its floor: program, floor, program, floor, ...
// with untimed preparation before every program run, and before every floor
// run where prepare_floor is given. A floor of several starts takes their
// times together, each started once the one before has ended.
struct Measured {
  int runs = 0;
  double program = 0;  // medians, seconds
  double floor = 0;
  long max_rss_kib = 0;  // the program's, the largest of all runs
};

// The same with several floors, each run once a round after the program:
// program, floor 1, floor 2, ..., program, ... floors[i] is the median of
// floor i.
struct MeasuredFloors {
  int runs = 0;
  double program = 0;
  std::vector<double> floors;
  long max_rss_kib = 0;
};

MeasuredFloors measure_floors(int runs, const std::function<void()>& prepare,
                              const std::function<Sample(const Start&)>& run, const Start& program,
                              const std::vector<std::vector<Start>>& floors,
                              const std::function<void()>& prepare_floor = nullptr);

Measured measure(int runs, const std::function<void()>& prepare,
                 const std::function<Sample(const Start&)>& run, const Start& program,
                 const std::vector<Start>& floor,
                 const std::function<void()>& prepare_floor = nullptr);

// The same programs run together (the program column) against the same runs
// one after another (the floor): in turn, together, in turn, ... check comes
// after each time they ran together.
Measured measure_together(int runs, const std::function<void()>& check,
                          const std::vector<Start>& starts);

}  // namespace bench

#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs a batch file in DOSBox with nothing to see or hear, as a test needs
// it: DOSBox ends with status 0 whatever happened inside, so everything a
// run shows comes out through files the batch writes, and the run is killed
// when it takes too long.

namespace dosbox {

struct Batch {
  // Host folders mounted as C: and D:. The batch is written to D:\RUN.BAT
  // and started from D:.
  std::string drive_c;
  std::string drive_d;
  std::vector<std::string> lines;
  std::chrono::seconds limit{60};
};

// Runs DOSBox with a home folder and a configuration of its own (so that
// runs in parallel share nothing) and waits for it. The batch should leave a
// file that says it got to its end: a run killed on its time limit throws,
// and one that ends early is told by that file missing.
void run(const Batch& batch);

}  // namespace dosbox

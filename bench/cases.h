#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/stats.h"

// The cases: sample boxes of growing size in a temporary folder, mbxlist,
// the interpreter's listing and mbxread each timed against the plain host
// commands that do the same work (their floor), and the item rules counted
// under callgrind.

namespace bench {

struct Choice {
  std::filesystem::path bin;   // mbxlist, mbxread, command, dosrun, bench_item_rules
  std::filesystem::path work;  // the temporary folder the boxes go in
  int runs = 0;                // 0: each case's usual count
  bool callgrind = true;
  bool large = false;             // the listing of 1,000,000 entries
  std::vector<std::string> only;  // the groups to run; all of them when empty
};

// Runs the chosen cases, with a progress line per case on standard error,
// and returns their rows. Throws Failure when a program fails or does not
// do its work.
std::vector<Row> run_cases(const Choice& choice);

// The reference for the reader, started as the bench with
// --read-all-then-write: reads each file whole into memory, then writes them
// all, one after the other, into the output file. Returns the exit status.
int read_all_then_write(const char* output, char** files);

}  // namespace bench

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The statistics of the runs and the one table they end in.

namespace bench {

// The middle value; the mean of the two middle ones for an even count.
// values must not be empty.
double median(std::vector<double> values);

// One line of the table. A measure without a program and floor (the growth
// of mbxlist, the instructions per byte) puts its value in the ratio column.
struct Row {
  std::string name;
  int runs = 0;
  std::optional<double> program;
  std::optional<double> floor;
  std::optional<double> ratio;
  std::optional<double> ratio_goal;
  std::optional<double> rss_mib;
  std::optional<double> rss_goal_mib;
  // The ratio's goal is the least it may be (a rate), not the most.
  bool at_least = false;
};

// The heading and a line per row on standard output, each row judged "ok"
// or "MISSED" against the goals it has.
void print_table(const std::vector<Row>& rows);

// 100000 as "100,000", for case names and progress lines.
std::string with_separators(std::size_t value);

// The line above the table: processors, CPU model, kernel and the time.
std::string machine_line();

}  // namespace bench

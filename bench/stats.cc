/*
 * Reduces run times to a median and prints the results as one fixed-width table. print_table
 * passes each row's optional figures through cell, which makes them text, and the whole row
 * through verdict, which holds them against the goals. Times come in as seconds and are shown in
 * milliseconds. The functions keep no state between calls and need no order.
 */
#include "bench/stats.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace bench {
namespace {

std::string cell(const std::optional<double>& value, const char* format) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

// A goal counts only when its figure is there too; a row without such a pair gets an empty
// verdict. A figure equal to its goal meets it, and one missed goal is enough for "MISSED".
std::string verdict(const Row& row) {
  bool judged = false;
  bool met = true;
  if (row.ratio && row.ratio_goal) {
    judged = true;
    met = met && (row.at_least ? *row.ratio >= *row.ratio_goal : *row.ratio <= *row.ratio_goal);
  }
  if (row.rss_mib && row.rss_goal_mib) {
    judged = true;
    met = met && *row.rss_mib <= *row.rss_goal_mib;
  }
  if (!judged) return "";
  return met ? "ok" : "MISSED";
}

}  // namespace

// Sorts its own copy, so the caller's order stays. 9, 1, 4, 2 gives (2 + 4) / 2 = 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_table(const std::vector<Row>& rows) {
  std::printf("%-44s %4s %10s %10s %7s %5s %9s %5s  %s\n", "case", "runs", "program", "floor",
              "ratio", "goal", "max RSS", "goal", "");
  for (const Row& row : rows) {
    std::printf(
        "%-44s %4s %10s %10s %7s %5s %9s %5s  %s\n", row.name.c_str(),
        row.runs > 0 ? std::to_string(row.runs).c_str() : "-",
        cell(row.program ? std::optional(*row.program * 1e3) : std::nullopt, "%.2f ms").c_str(),
        cell(row.floor ? std::optional(*row.floor * 1e3) : std::nullopt, "%.2f ms").c_str(),
        cell(row.ratio, "%.2f").c_str(),
        cell(row.ratio_goal, row.at_least ? ">%.2f" : "%.2f").c_str(),
        cell(row.rss_mib, "%.1f MiB").c_str(), cell(row.rss_goal_mib, "%.0f").c_str(),
        verdict(row).c_str());
  }
}

std::string with_separators(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 100000 at i = 3. i > 0
    // keeps one from the front.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string machine_line() {
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("model name")) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) cpu = line.substr(line.find_first_not_of(" \t", colon + 1));
      break;
    }
  }
  // Zeroed, so the names are empty texts if uname fails.
  utsname host{};
  ::uname(&host);
  char date[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  return "machine: nproc " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + ", " + cpu + ", " +
         host.sysname + " " + host.release + ", " + date;
}

}  // namespace bench

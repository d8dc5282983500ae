// Runs that never end as they should: mbxlist and mbxread through dosrun,
// each stopped at a random moment by a signal (SIGKILL to everything they
// started, or SIGTERM, SIGINT or SIGHUP to dosrun, which passes it on). Every
// output must survive whole, and the next runs must clear up what the
// stopped one left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/box.h"
#include "tests/count_setting.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

using Clock = std::chrono::steady_clock;

int kill_runs() { return e2e::count_setting("PKTBX_KILL_RUNS", 300); }

// An output file, the temporary it is written under and the name the
// temporary takes once it is whole, below the drive.
struct OutputFile {
  std::string name;
  std::string temporary;
  std::string finished;
};
const OutputFile kMenuFile{"BOX/pkthost.txt", "BOX/pkthost-txt.pktbx", "BOX/pkthost-txt.pktbx-ok"};
const OutputFile kReaderFile{"BOX/temp.txt", "BOX/temp-txt.pktbx", "BOX/temp-txt.pktbx-ok"};
// What mbxlist has the interpreter list the mail store into.
const std::string kListing = "BOX/lijst.sqf";

std::optional<std::string> content(const e2e::TempDir& drive, const std::string& file) {
  return drive.exists(file) ? std::optional(drive.read(file)) : std::nullopt;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Messages long enough that writing them takes a while, so that kills land
// in the middle of a write too.
std::string long_message(int number) {
  std::string text = "From: PA3ABC\r\n";
  for (int line = 0; line < 2000; ++line) {
    text += "Regel " + std::to_string(line) + " van bericht " + std::to_string(number) + "\r\n";
  }
  return text;
}

// Two directories, so that each mbxlist run writes another menu than the
// one before.
std::vector<e2e::Record> directory(char variant) {
  std::vector<e2e::Record> records;
  for (int i = 0; i < 120; ++i) {
    records.push_back({static_cast<unsigned char>(176 + i % 4),
                       std::string("Onderwerp ") + variant + " " + std::to_string(i)});
  }
  return records;
}

const std::vector<std::vector<std::string>> kRequests = {
    {"1200", "1201"}, {"1202"}, {"1203", "1200"}, {"1201", "1202", "1203"}};

// How often each way of ending was seen, to show what the kills hit.
using Tally = std::map<std::string, int>;

// Whether the stopped run left `file` as the steps of writing it allow: the
// old text (perhaps beside a partial temporary, or beside the whole new text
// under the finished name), the new one, or no file and the whole new text
// under the finished name. A file the run does not write must be as it was,
// with neither.
std::string judge(const e2e::TempDir& drive, const OutputFile& file, const std::string& old,
                  const std::optional<std::string>& written, Tally& tally) {
  const std::optional<std::string> now = content(drive, file.name);
  const std::optional<std::string> temporary = content(drive, file.temporary);
  const std::optional<std::string> finished = content(drive, file.finished);
  if (!written) {
    if (now == old && !temporary && !finished) return "";
    return file.name + " was not being written, but reads \"" + now.value_or("(missing)") +
           "\" with its temporary " + (temporary || finished ? "there" : "not there") + "; ";
  }
  if (now == old && !temporary && !finished) {
    ++tally["not yet written"];
    return "";
  }
  if (now == old && !finished) {
    ++tally["temporary partly written"];
    return "";
  }
  if (now == old && !temporary && finished == written) {
    ++tally["whole, before the old file went"];
    return "";
  }
  if (!now && !temporary && finished == written) {
    ++tally["between delete and rename"];
    return "";
  }
  if (now == written && !temporary && !finished) {
    ++tally["written"];
    return "";
  }
  return file.name + " reads \"" + now.value_or("(missing)").substr(0, 200) +
         "\", its temporary \"" + temporary.value_or("(missing)").substr(0, 200) +
         "\" and its finished file \"" + finished.value_or("(missing)").substr(0, 200) +
         "\": neither the old text nor the new one whole; ";
}

// Paths below the drive that are not in `expected`, but for those in
// `allowed` (compared in any case: DOS names carry none).
std::string strays(const e2e::TempDir& drive, const std::vector<std::string>& expected,
                   const std::vector<std::string>& allowed) {
  std::string found;
  for (const std::string& path : drive.tree()) {
    if (std::find(expected.begin(), expected.end(), path) != expected.end()) continue;
    if (std::any_of(allowed.begin(), allowed.end(),
                    [&](const std::string& name) { return lower(name) == lower(path); })) {
      continue;
    }
    found += path + " ";
  }
  return found.empty() ? "" : "the box holds " + found + "; ";
}

// The session folder holds its state and lock, and perhaps the temporaries
// of a writer that was stopped when `stopped`.
std::string session_problem(const std::string& session, bool stopped) {
  const std::vector<std::string> names = e2e::names_in(session);
  std::string problem;
  for (const std::string& name : names) {
    if (name == "lock" || name == "state") continue;
    if (stopped && name.starts_with("state.")) continue;
    problem += name + " ";
  }
  if (std::count(names.begin(), names.end(), "state") != 1) problem += "(no state) ";
  return problem.empty() ? "" : "the session folder holds " + problem + "; ";
}

std::string describe(const e2e::Result& o) {
  return "status " + std::to_string(o.status) + ", standard output \"" + o.out +
         "\", standard error \"" + o.err + "\"";
}

TEST(KillEndToEnd, EveryOutputSurvivesAStoppedRunWhole) {
  const int runs = kill_runs();
  const e2e::Box box;
  const e2e::TempDir& drive = box.drive();
  box.write_config("C:\\BOX", "100");
  for (int number = 1200; number <= 1203; ++number) {
    box.write_message(number, long_message(number));
  }
  const e2e::RunOptions plain{.own_session = true};

  // The texts of an uninterrupted run, and how long one takes.
  std::map<char, std::string> menus;
  std::map<std::size_t, std::string> outputs;
  std::vector<Clock::duration> list_spans;
  std::vector<Clock::duration> read_spans;
  for (int pass = 0; pass < 3; ++pass) {
    for (const char variant : {'X', 'Y'}) {
      box.write_directory(directory(variant));
      const auto start = Clock::now();
      const e2e::Result o = box.dosrun({"mbxlist"}, plain);
      list_spans.push_back(Clock::now() - start);
      ASSERT_EQ(o.status, 0) << describe(o);
      menus[variant] = drive.read(kMenuFile.name);
      ASSERT_TRUE(menus[variant].ends_with(e2e::crlf(e2e::kMenuEnd))) << menus[variant];
    }
    for (std::size_t r = 0; r < kRequests.size(); ++r) {
      std::vector<std::string> words = {"mbxread"};
      words.insert(words.end(), kRequests[r].begin(), kRequests[r].end());
      const auto start = Clock::now();
      const e2e::Result o = box.dosrun(words, plain);
      read_spans.push_back(Clock::now() - start);
      ASSERT_EQ(o.status, 0) << describe(o);
      ASSERT_EQ(o.out, "");
      outputs[r] = drive.read(kReaderFile.name);
      ASSERT_TRUE(outputs[r].ends_with(e2e::crlf(e2e::kReaderEnd)));
    }
  }
  ASSERT_NE(menus['X'], menus['Y']);
  // A signal at a random moment within a typical run's span: the median of
  // the latest whole runs of its kind, so that the signals keep falling
  // inside runs as the load of the machine around the test changes.
  const auto typical = [](const std::vector<Clock::duration>& spans) {
    constexpr std::size_t kLatest = 9;
    std::vector<Clock::duration> latest(
        spans.end() - static_cast<std::ptrdiff_t>(std::min(spans.size(), kLatest)), spans.end());
    std::sort(latest.begin(), latest.end());
    return std::chrono::duration_cast<std::chrono::microseconds>(latest[latest.size() / 2]);
  };
  const std::vector<std::string> tree = drive.tree();

  std::mt19937 random(20261221);
  const int kSignals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
  char variant = 'Y';  // of the directory in the box now
  std::size_t request = kRequests.size() - 1;
  Tally tally;
  int interrupted = 0;
  std::string failure;
  for (int i = 0; i < runs && failure.empty(); ++i) {
    const bool list = random() % 2 == 0;
    std::vector<std::string> words;
    if (list) {
      variant = variant == 'X' ? 'Y' : 'X';
      box.write_directory(directory(variant));
      words = {"mbxlist"};
    } else {
      request = (request + 1 + random() % (kRequests.size() - 1)) % kRequests.size();
      words = {"mbxread"};
      words.insert(words.end(), kRequests[request].begin(), kRequests[request].end());
    }
    const int signal = kSignals[random() % std::size(kSignals)];
    std::vector<Clock::duration>& spans = list ? list_spans : read_spans;
    const std::chrono::microseconds span = typical(spans);
    const std::chrono::microseconds after{random() % (span.count() + 1)};
    std::string what = words[0];
    for (std::size_t w = 1; w < words.size(); ++w) what += " " + words[w];
    what += std::string(" stopped by ") + sigabbrev_np(signal) + " after " +
            std::to_string(after.count()) + " us";

    const std::string old_menu = drive.read(kMenuFile.name);
    const std::string old_output = drive.read(kReaderFile.name);
    const std::string new_menu = menus[variant];
    const std::string new_output = outputs[request];
    e2e::RunOptions stopping = plain;
    stopping.interrupt = e2e::Interruption{signal, after, signal == SIGKILL};
    const e2e::Result stopped = box.dosrun(words, stopping);

    std::string problem;
    interrupted += stopped.interrupted ? 1 : 0;
    if (!stopped.interrupted && (stopped.status != 0 || !stopped.err.empty())) {
      problem += "it ended before the signal, but with " + describe(stopped) + "; ";
    }
    if (stopped.interrupted && stopped.status != 0 && stopped.status != 128 + signal) {
      problem += "dosrun ended with " + describe(stopped) + "; ";
    }
    if (stopped.left_behind != 0) {
      problem += std::to_string(stopped.left_behind) + " processes outlived dosrun; ";
    }
    problem +=
        judge(drive, kMenuFile, old_menu, list ? std::optional(new_menu) : std::nullopt, tally);
    problem += judge(drive, kReaderFile, old_output,
                     list ? std::nullopt : std::optional(new_output), tally);
    const OutputFile& output = list ? kMenuFile : kReaderFile;
    std::vector<std::string> allowed = {output.temporary, output.finished};
    if (list) allowed.push_back(kListing);
    problem += strays(drive, tree, allowed);
    problem += session_problem(box.session(), true);

    // A read of a message that is not there recovers the reader output and
    // leaves it as it was then.
    const std::optional<std::string> recovered = drive.exists(kReaderFile.finished)
                                                     ? content(drive, kReaderFile.finished)
                                                     : content(drive, kReaderFile.name);
    const e2e::Result missing = box.dosrun({"mbxread", "1299"}, plain);
    if (missing.status != 0 || missing.out != e2e::crlf(e2e::kNotFound) || !missing.err.empty()) {
      problem += "the read of a missing message after it gave " + describe(missing) + "; ";
    }
    if (content(drive, kReaderFile.name) != recovered || drive.exists(kReaderFile.temporary) ||
        drive.exists(kReaderFile.finished)) {
      problem += "the read of a missing message did not recover temp.txt; ";
    }
    // The same run again, to its end, finishes whatever is left.
    const auto again_start = Clock::now();
    const e2e::Result again = box.dosrun(words, plain);
    spans.push_back(Clock::now() - again_start);
    if (again.status != 0 || !again.out.empty() || !again.err.empty()) {
      problem += "the run after it gave " + describe(again) + "; ";
    }
    if (list ? content(drive, kMenuFile.name) != new_menu
             : content(drive, kReaderFile.name) != new_output) {
      problem += "the run after it did not write its output; ";
    }
    problem += strays(drive, tree, {});
    problem += session_problem(box.session(), false);
    if (!problem.empty()) failure = "run " + std::to_string(i) + " (" + what + "): " + problem;
  }
  EXPECT_EQ(failure, "");
  // Many signals must come while the run is still going, or the test tests
  // nothing; not all, as a run is often quicker than the span measured on
  // the first ones.
  EXPECT_GT(interrupted, runs / 4);
  std::cout << "stopped runs: " << interrupted << " of " << runs << "; outputs";
  for (const auto& [how, count] : tally) std::cout << ", " << how << ": " << count;
  std::cout << "\n";
}

}  // namespace

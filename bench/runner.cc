/*
 * Starts programs and times them. run goes through start_waiter, which spawns this same executable
 * as a small waiter; the waiter starts the program, times it and writes one line into a result
 * file, and wait_for reads that line back as a Sample or throws Failure. run_in_turn and
 * run_together time whole lists of starts on the bench's own clock, and the measure functions
 * repeat such runs and keep medians. A start's result file lies beside its errors file, so starts
 * that overlap need errors files in different folders.
 */
#include "bench/runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string_view>

#include "bench/stats.h"
#include "bench/text_file.h"

extern char** environ;

namespace bench {
namespace {

// Entries of the start take the place of inherited ones of the same name, so a name does not come
// from both sources. Names are compared whole, up to the equals sign: an entry A=1 replaces A=2
// but leaves AB=2.
std::vector<std::string> environment_for(const Start& start) {
  std::vector<std::string> out;
  const auto replaced = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "PKTBX_SESSION" || name == "COMSPEC" || name == "LC_ALL") return true;
    return std::any_of(start.environment.begin(), start.environment.end(),
                       [&](const std::string& mine) {
                         return std::string_view(mine).substr(0, mine.find('=')) == name;
                       });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) out.emplace_back(*entry);
  }
  // The floor's tools are quickest, and the same on every host, in the C locale.
  out.emplace_back("LC_ALL=C");
  out.insert(out.end(), start.environment.begin(), start.environment.end());
  return out;
}

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Starts the words as a program in a child of its own; -1 when there is no
// child. A program that cannot start ends the child with 127.
pid_t start_words(char** words) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(words[0], words);
    std::fprintf(stderr, "bench: %s: %s\n", words[0], std::strerror(errno));
    ::_exit(127);
  }
  return child;
}

}  // namespace

std::filesystem::path own_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

// The waiter is a small process of its own because starting the program
// from the bench itself would charge the bench's own memory to the program:
// a new process counts its parent's pages until it replaces them, and the
// waiter's are few.
int waiter(const char* result, char** words) {
  const double begin = now();
  const pid_t child = start_words(words);
  // Exit status 1 tells of the waiter's own failure; a program that failed still gives 0 here,
  // with its status in the result.
  if (child < 0) return 1;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  const double end = now();
  std::FILE* out = std::fopen(result, "w");
  if (out == nullptr) return 1;
  // The raw wait status goes out, not the exit code: a program that exits with 3 is written as
  // 768, and an end by a signal can still be told apart.
  std::fprintf(out, "%.9f %ld %d\n", end - begin, usage.ru_maxrss, status);
  return std::fclose(out) == 0 ? 0 : 1;
}

namespace {

// A waiter started on its way, and where its result will be.
struct Started {
  pid_t pid = 0;
  std::string result;
};

Started start_waiter(const Start& start) {
  const std::string self = own_path().string();
  Started started{0, (start.errors.parent_path() / "result.txt").string()};
  std::vector<std::string> environment = environment_for(start);
  // argv and envp only point into self, started, start and environment, which therefore must stay
  // unchanged until posix_spawn returns.
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--waiter"),
                          started.result.data(), const_cast<char*>("--")};
  for (const std::string& word : start.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, start.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, start.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, start.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // File actions run in the order added: the three paths above are opened from the bench's folder,
  // before the change. The waiter opens its result after it, so that path has to be absolute.
  posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  const int refused =
      ::posix_spawn(&started.pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (refused != 0) throw Failure{self + ": " + std::strerror(refused)};
  return started;
}

Sample wait_for(const Start& start, const Started& started) {
  int waited = 0;
  while (::waitpid(started.pid, &waited, 0) < 0) {
    if (errno != EINTR) throw Failure{std::string("waitpid: ") + std::strerror(errno)};
  }
  Sample sample;
  // Stays -1 when the result holds no numbers, and WIFEXITED refuses that value.
  int status = -1;
  std::istringstream(read_text(started.result)) >> sample.seconds >> sample.max_rss_kib >> status;
  // waited is the waiter's own end. It is tested as well because a waiter that failed may have
  // left the result of an earlier start in the file.
  if (waited != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Failure{start.words[0] + " failed (status " + std::to_string(status) +
                  "); its standard error: " + read_text(start.errors)};
  }
  return sample;
}

}  // namespace

Sample run(const Start& start) { return wait_for(start, start_waiter(start)); }

double run_in_turn(const std::vector<Start>& starts) {
  const double begin = now();
  for (const Start& start : starts) run(start);
  return now() - begin;
}

double run_together(const std::vector<Start>& starts) {
  const double begin = now();
  std::vector<Started> started;
  // Should one fail to start, those already running are still waited for,
  // so that none outlives the bench's temporary folder.
  std::optional<Failure> failed;
  for (const Start& start : starts) {
    try {
      started.push_back(start_waiter(start));
    } catch (const Failure& e) {
      failed = e;
      break;
    }
  }
  // started is a prefix of starts, since the loop above stops at the first refusal, so the same
  // index fits both.
  for (std::size_t i = 0; i < started.size(); ++i) {
    try {
      wait_for(starts[i], started[i]);
    } catch (const Failure& e) {
      if (!failed) failed = e;
    }
  }
  const double end = now();
  if (failed) throw *failed;
  return end - begin;
}

int repeat(int times, char** words) {
  for (int i = 0; i < times; ++i) {
    const pid_t child = start_words(words);
    if (child < 0) return 1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "bench: run %d of %d of %s ended with status %d\n", i + 1, times,
                   words[0], status);
      return 1;
    }
  }
  return 0;
}

// Each round runs the program and then each floor once, so a host that slows down midway weighs on
// both. With 7 runs and 2 floors that makes 7 program times and 7 times per floor.
MeasuredFloors measure_floors(int runs, const std::function<void()>& prepare,
                              const std::function<Sample(const Start&)>& run, const Start& program,
                              const std::vector<std::vector<Start>>& floors,
                              const std::function<void()>& prepare_floor) {
  std::vector<double> programs;
  std::vector<std::vector<double>> times(floors.size());
  MeasuredFloors m;
  m.runs = runs;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const Sample p = run(program);
    programs.push_back(p.seconds);
    m.max_rss_kib = std::max(m.max_rss_kib, p.max_rss_kib);
    for (std::size_t f = 0; f < floors.size(); ++f) {
      if (prepare_floor) prepare_floor();
      // The parts of a floor run one after another and count as one time: parts of 0.2 and 0.3 s
      // give 0.5.
      double floor_seconds = 0;
      for (const Start& part : floors[f]) floor_seconds += run(part).seconds;
      times[f].push_back(floor_seconds);
    }
  }
  m.program = median(programs);
  for (const std::vector<double>& floor : times) m.floors.push_back(median(floor));
  return m;
}

Measured measure(int runs, const std::function<void()>& prepare,
                 const std::function<Sample(const Start&)>& run, const Start& program,
                 const std::vector<Start>& floor, const std::function<void()>& prepare_floor) {
  const MeasuredFloors m = measure_floors(runs, prepare, run, program, {floor}, prepare_floor);
  return Measured{m.runs, m.program, m.floors[0], m.max_rss_kib};
}

// The median of the joint runs stands in the program's place and that of the runs in turn in the
// floor's. Peak memory is not gathered, hence the 0.
Measured measure_together(int runs, const std::function<void()>& check,
                          const std::vector<Start>& starts) {
  std::vector<double> together;
  std::vector<double> in_turn;
  for (int i = 0; i < runs; ++i) {
    in_turn.push_back(run_in_turn(starts));
    together.push_back(run_together(starts));
    check();
  }
  return Measured{runs, median(together), median(in_turn), 0};
}

}  // namespace bench

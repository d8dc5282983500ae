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
#include <sstream>
#include <string_view>

#include "bench/stats.h"
#include "bench/text_file.h"

extern char** environ;

namespace bench {
namespace {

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

}  // namespace

std::filesystem::path own_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

// The waiter is a small process of its own because starting the program
// from the bench itself would charge the bench's own memory to the program:
// a new process counts its parent's pages until it replaces them, and the
// waiter's are few.
int waiter(const char* result, char** words) {
  const double begin = now();
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::execvp(words[0], words);
    std::fprintf(stderr, "bench: %s: %s\n", words[0], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  const double end = now();
  std::FILE* out = std::fopen(result, "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%.9f %ld %d\n", end - begin, usage.ru_maxrss, status);
  return std::fclose(out) == 0 ? 0 : 1;
}

Sample run(const Start& start) {
  const std::string self = own_path().string();
  const std::string result = (start.errors.parent_path() / "result.txt").string();
  std::vector<std::string> environment = environment_for(start);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--waiter"),
                          const_cast<char*>(result.c_str()), const_cast<char*>("--")};
  for (const std::string& word : start.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, start.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, start.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  pid_t child = 0;
  const int refused =
      ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (refused != 0) throw Failure{self + ": " + std::strerror(refused)};
  int waited = 0;
  while (::waitpid(child, &waited, 0) < 0) {
    if (errno != EINTR) throw Failure{std::string("waitpid: ") + std::strerror(errno)};
  }
  Sample sample;
  int status = -1;
  std::istringstream(read_text(result)) >> sample.seconds >> sample.max_rss_kib >> status;
  if (waited != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Failure{start.words[0] + " failed (status " + std::to_string(status) +
                  "); its standard error: " + read_text(start.errors)};
  }
  return sample;
}

Measured measure(int runs, const std::function<void()>& prepare,
                 const std::function<Sample(const Start&)>& run, const Start& program,
                 const Start& floor) {
  std::vector<double> programs;
  std::vector<double> floors;
  Measured m;
  m.runs = runs;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const Sample p = run(program);
    programs.push_back(p.seconds);
    m.max_rss_kib = std::max(m.max_rss_kib, p.max_rss_kib);
    floors.push_back(run(floor).seconds);
  }
  m.program = median(programs);
  m.floor = median(floors);
  return m;
}

}  // namespace bench

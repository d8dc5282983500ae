#include "tests/children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

#include "tests/host.h"

namespace e2e {

namespace {

// The exit status of a child that sent its fault through the pipe; any other
// but 0 (a sanitizer's report, say) is a fault of its own.
constexpr int kReported = 3;

}  // namespace

pid_t start_child(const std::string& who, int report, const std::vector<int>& close_in_child,
                  const std::function<std::string()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const int fd : close_in_child) ::close(fd);
  std::string problem;
  try {
    problem = body();
  } catch (const dos::SessionError& e) {
    problem = describe(e);
  } catch (const dos::Error& e) {
    problem = describe(e);
  } catch (const std::exception& e) {
    problem = e.what();
  } catch (...) {
    problem = "an unexpected exception";
  }
  if (!problem.empty()) {
    // One write below PIPE_BUF, so the lines of the children do not mix.
    problem = (who + ": " + problem).substr(0, 1000) + "\n";
    const ssize_t ignored = ::write(report, problem.data(), problem.size());
    (void)ignored;
  }
  ::_exit(problem.empty() ? 0 : kReported);
}

std::string wait_for(const std::vector<pid_t>& children,
                     std::chrono::steady_clock::time_point deadline) {
  std::string problems;
  for (const pid_t child : children) {
    const std::string process = "process " + std::to_string(child);
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (std::chrono::steady_clock::now() > deadline) {
        if (::getpgid(child) == child) ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        problems += process + " did not finish in time\n";
        status = 0;
        break;
      }
      ::usleep(1000);
    }
    if (WIFSIGNALED(status)) {
      problems += process + " died of signal " + std::to_string(WTERMSIG(status)) + "\n";
    } else if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kReported) {
      problems += process + " ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
    }
  }
  return problems;
}

}  // namespace e2e

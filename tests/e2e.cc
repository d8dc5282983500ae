/*
 * Starts a program as a child process, gives it 20 seconds and returns its exit status with all it
 * wrote. run() merges the environment, spawns the child with its output going to two temporary
 * files, polls until it ends or is killed, and then reads the files back through drain(). A
 * program name without a slash is taken from the folder bin_dir() finds in PKTBX_BIN.
 */
#include "tests/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace e2e {

std::string bin_dir() {
  const char* dir = std::getenv("PKTBX_BIN");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("PKTBX_BIN is not set");
  return dir;
}

// Reads from the current offset to the end. An interrupted read is tried again; any other error
// ends it with what was read so far.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

Result run(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& cwd, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    // An empty value takes the variable out of the child's environment instead of setting it to
    // nothing.
    if (value.empty()) {
      environment.erase(key);
    } else {
      environment[key] = value;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
  // These pointers go into env_strings, which must not change or go away before the spawn.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string path =
      program.find('/') == std::string::npos ? bin_dir() + "/" + program : program;
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Output goes to temporary files, so a child that writes a lot never
  // blocks on a full pipe while we wait for it.
  char out_name[] = "/tmp/pktbx-e2e-out-XXXXXX";
  char err_name[] = "/tmp/pktbx-e2e-err-XXXXXX";
  const int out_fd = mkostemp(out_name, O_CLOEXEC);
  const int err_fd = mkostemp(err_name, O_CLOEXEC);
  // The names go at once; the open descriptors keep the files until they are closed.
  unlink(out_name);
  unlink(err_name);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Actions run in order, so the copies to 1 and 2 must be made before everything from 3 up is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // Only the three standard descriptors, whatever other test threads have open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Result result;
  if (rc != 0) {
    close(out_fd);
    close(err_fd);
    result.err = "cannot start " + path;
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie stays and status is filled in: 128 + 9 = 137.
      waitpid(pid, &status, 0);
      result.err = "timed out: ";
      break;
    }
    usleep(2000);
  }
  // The child wrote through the same file offset, which now stands after its output.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = drain(out_fd);
  result.err += drain(err_fd);
  close(out_fd);
  close(err_fd);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace e2e

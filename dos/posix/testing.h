#pragma once

// For tests of the POSIX backend: temporary folders, environment variables,
// child processes and pseudo-terminals.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace dos {

// Where a temporary folder lies. A test that is about locking and renaming,
// not about the disk, asks for memory: on /dev/shm, where there is one, many
// thousand replacements of a file take a fraction of the time.
// A test about folders that other users may open asks for open: below /tmp
// itself, which every user may enter, whatever TMPDIR says (a TMPDIR of the
// user's own hides all below it from the others); the folder is made 0755.
enum class Medium { disk, memory, open };

// The one temporary folder of every test, unit and end-to-end: made new
// (0700) below TMPDIR (or /tmp), for Medium::memory below /dev/shm when this
// process may write there, and removed with everything in it when it goes.
class TempFolder {
 public:
  explicit TempFolder(Medium medium = Medium::disk) {
    std::string name = base_folder(medium) + "/pktbx-test-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder like " + name);
    }
    path_ = name;
    if (medium == Medium::open) {
      std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(*this / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static std::string base_folder(Medium medium) {
    if (medium == Medium::open) return "/tmp";
    if (medium == Medium::memory && std::filesystem::is_directory("/dev/shm") &&
        ::access("/dev/shm", W_OK | X_OK) == 0) {
      return "/dev/shm";
    }
    return std::filesystem::temp_directory_path().string();
  }

  std::string path_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Works in another folder for one test.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

inline int mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Runs body in a child process; its result is the child's exit status.
inline int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 99;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Puts a descriptor in place of another (standard input, say) for one test.
class ReplacedDescriptor {
 public:
  ReplacedDescriptor(int target, int fd) : target_(target), saved_(::dup(target)) {
    ::dup2(fd, target_);
  }
  ~ReplacedDescriptor() {
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  ReplacedDescriptor(const ReplacedDescriptor&) = delete;
  ReplacedDescriptor& operator=(const ReplacedDescriptor&) = delete;

 private:
  int target_;
  int saved_;
};

// A pseudo-terminal whose other side a test reads and writes.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  ~Terminal() {
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  void type(const std::string& bytes) const { (void)::write(master_, bytes.data(), bytes.size()); }
  // What arrived on the terminal, waiting at most a second for n bytes.
  std::string shown(std::size_t n) const {
    std::string out;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (out.size() < n && ::poll(&ready, 1, 1000) > 0) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace dos

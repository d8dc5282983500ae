/*
 * Checks dosrun at two levels. The first tests call its argument parser and text formatters in
 * this process; the later ones start the real binary from the folder in PKTBX_BIN and judge it by
 * exit status, output and the files left behind. The Dosrun helper forks and execs that binary,
 * wait() collects its status within a time limit, and appears() tells a test that the script
 * inside has reached a known point. Tests on locks hold a drive lock in the test process while
 * dosrun runs, and temporary folders keep sessions apart.
 */
#include "dosrun/dosrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/posix/drive_lock.h"
#include "dos/posix/testing.h"
#include "pktbx/version.h"

namespace dosrun {
namespace {

TEST(DosrunTest, OptionsStopAtTheProgram) {
  // The two spellings of --drive must land in one list in command-line order, because settings are
  // applied in that order and a later one for the same drive replaces the earlier.
  const Options o =
      parse_arguments({"--session", "S", "--drive", "C=/srv", "--drive=D=/tmp", "--cd", "C:\\BOX",
                       "--mode", "80x50", "command", "--cd", "/C dir"});
  EXPECT_EQ(o.session, "S");
  EXPECT_EQ(o.drives, (std::vector<std::string>{"C=/srv", "D=/tmp"}));
  EXPECT_EQ(o.cd, "C:\\BOX");
  EXPECT_EQ(o.mode, "80x50");
  // Words after the program are its own, even when they look like options.
  EXPECT_EQ(o.program, (std::vector<std::string>{"command", "--cd", "/C dir"}));
  // The "--" itself is dropped, and the word after it starts the program even with a leading dash.
  EXPECT_EQ(parse_arguments({"--", "--odd-name", "x"}).program,
            (std::vector<std::string>{"--odd-name", "x"}));
  EXPECT_TRUE(parse_arguments({"--drive", "C=/srv"}).program.empty());
  EXPECT_TRUE(parse_arguments({"--version"}).version);
  EXPECT_FALSE(parse_arguments({"--", "--version"}).version);
  // --help is answered whatever else the line holds, as in mbxstore and mbxgate.
  EXPECT_TRUE(parse_arguments({"--help"}).help);
  // Without --help this pair of modes would throw; the parser returns for help before it checks
  // for conflicts.
  EXPECT_TRUE(parse_arguments({"--session", "S", "--screen", "--where", "--help"}).help);
  EXPECT_FALSE(parse_arguments({"mbxlist", "--help"}).help);
}

TEST(DosrunTest, UsageErrors) {
  // Some of these fail inside the option loop (unknown name, missing or empty value, a value on a
  // flag), the rest in the checks on combinations after it. "--version command" parses both words
  // and fails only because --version must be the sole argument.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "command"},
      {"--session"},
      {"--session", ""},
      {"--screen=yes", "--session", "S"},
      {"--session", "S", "--screen", "--where"},
      {"--session", "S", "--attrs"},
      {"--session", "S", "--screen", "command"},
      {"--session", "S", "--where", "--cd", "C:\\"},
      {"--version", "command"},
      {"--session", "S", "--version"},
  };
  for (const auto& arguments : cases) {
    EXPECT_THROW(parse_arguments(arguments), UsageError) << arguments.front();
  }
}

TEST(DosrunTest, ScreenText) {
  dos::Screen screen(dos::VideoMode::co40x25);
  // The two trailing blanks are written with attribute 1F too: the plain text trims them, but the
  // attribute line still shows four coloured cells.
  screen.write("Hi  ", 0x1F);
  const std::string plain = screen_text(screen, false);
  // A row of blanks trims to an empty line, so the 24 untouched rows leave just their line feeds.
  EXPECT_EQ(plain, "Hi\n" + std::string(24, '\n'));
  const std::string attrs = screen_text(screen, true);
  std::string expected_attrs = "1F1F1F1F";
  for (int i = 4; i < 40; ++i) expected_attrs += "07";
  EXPECT_EQ(attrs.substr(0, 41), "Hi" + std::string(38, ' ') + "\n");
  EXPECT_EQ(attrs.substr(41, 81), expected_attrs + "\n");
  // A row takes 40 characters and a line feed, then 80 hex digits and a line feed: 41 + 81 = 122
  // bytes, 3050 for 25 rows.
  EXPECT_EQ(attrs.size(), 25u * (41 + 81));
}

TEST(DosrunTest, WhereText) {
  dos::Session session;
  session.drives['C'] = "/";
  session.drives['D'] = "/srv";
  session.current_drive = 'D';
  session.directories['D'] = "\\box\\Mail";
  EXPECT_EQ(where_text(session), "D:\\BOX\\MAIL\n");
  // C has no stored directory, which reads as the root.
  session.current_drive = 'C';
  EXPECT_EQ(where_text(session), "C:\\\n");
}

// ---- The real tool

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// dosrun started as a shell would, standard error into a file; `kept` stays
// open in it, as a caller's lock would be.
class Dosrun {
 public:
  Dosrun(const std::vector<std::string>& arguments, const std::string& err,
         std::optional<int> kept = std::nullopt) {
    const char* bin = std::getenv("PKTBX_BIN");
    if (bin == nullptr) throw std::runtime_error("PKTBX_BIN is not set");
    std::vector<std::string> words = {std::string(bin) + "/dosrun"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      // Clearing close-on-exec in the child lets the descriptor survive the exec under the same
      // number; the test process keeps its own flag.
      if (kept) ::fcntl(*kept, F_SETFD, 0);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      // The pointers refer into words, which must not change before the exec. If the exec fails,
      // the child leaves with 126 and never returns into the test code.
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(126);
    }
  }
  ~Dosrun() {
    // The check matters: kill() with -1 would signal every process the user may signal. A child
    // that wait() gave up on still has its pid here, and is killed and reaped.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Dosrun(const Dosrun&) = delete;
  Dosrun& operator=(const Dosrun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status; -1 when it did not end in time (or died of a signal).
  int wait(milliseconds patience = milliseconds(5000)) {
    const auto deadline = steady_clock::now() + patience;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(milliseconds(5));
    }
    // Already reaped, so the number may belong to another process by now; the destructor must
    // leave it alone.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

bool appears(const std::string& path, milliseconds patience = milliseconds(5000)) {
  const auto deadline = steady_clock::now() + patience;
  while (!fs::exists(path)) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

TEST(DosrunTool, SaysTheProjectVersion) {
  const char* bin = std::getenv("PKTBX_BIN");
  ASSERT_NE(bin, nullptr);
  FILE* out = ::popen((std::string(bin) + "/dosrun --version").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  EXPECT_EQ(::pclose(out), 0);
  EXPECT_EQ(text, "dosrun (pktbx) " + std::string(pktbx::kVersion) + "\n");
}

TEST(DosrunTool, HelpGoesToStandardOutputWithStatusZero) {
  const char* bin = std::getenv("PKTBX_BIN");
  ASSERT_NE(bin, nullptr);
  // Standard error is folded in, so the exact comparison below also fails on stray messages.
  FILE* out = ::popen((std::string(bin) + "/dosrun --help 2>&1").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  EXPECT_EQ(::pclose(out), 0);
  EXPECT_EQ(text, help_text());
  EXPECT_TRUE(text.starts_with("Usage: dosrun ")) << text;
}

TEST(DosrunTool, TheProgramRunsUnderTheDriveLockAtDepthOne) {
  const dos::TempFolder dir;
  fs::create_directory(dir / "C");
  // flock -n opens the folder anew and exits with 1 when it is locked, so the expected "1 1" is
  // that status followed by the depth.
  const std::string script =
      "flock -n '" + (dir / "C") + "' true; echo \"$? $PKTBX_DEPTH\" >'" + (dir / "out") + "'";
  // An inherited depth must be replaced, not counted up to 6.
  const dos::ScopedVariable depth("PKTBX_DEPTH", "5");
  Dosrun run({"--session", dir / "s", "--drive", "C=" + (dir / "C"), "/bin/sh", "-c", script},
             dir / "err");
  EXPECT_EQ(run.wait(), 0) << dir.read("err");
  // Another process could not lock the folder meanwhile; now it can.
  EXPECT_EQ(dir.read("out"), "1 1\n");
  EXPECT_TRUE(dos::DriveLock().lock({dir / "C"}, steady_clock::now()));
  EXPECT_EQ(dos::mode_of(dir / "s"), 0700);
}

// Settings that leave the session as it is do not touch its file: it is
// neither written nor replaced. One that changes it replaces it.
TEST(DosrunTool, SettingsThatChangeNothingLeaveTheStateFileAlone) {
  const dos::TempFolder dir;
  fs::create_directories(dir / "C/BOX");
  const std::string state = dir / "s/state";
  const auto stamp = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(state.c_str(), &st), 0);
    // A replaced file shows in the inode, one written in place in the modification time.
    return std::pair(st.st_ino, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec);
  };
  const auto dosrun = [&](const std::string& cd) {
    Dosrun run({"--session", dir / "s", "--drive", "C=" + (dir / "C"), "--cd", cd, "--mode",
                "80x25", "/bin/true"},
               dir / "err");
    EXPECT_EQ(run.wait(), 0) << dir.read("err");
  };
  dosrun("C:\\box");
  const auto first = stamp();
  const std::string text = dir.read("s/state");
  // Long enough for the clock of file times to move on.
  std::this_thread::sleep_for(milliseconds(20));
  // Only the case differs, so the session text comes out the same and nothing is written.
  dosrun("C:\\BOX");
  EXPECT_EQ(stamp(), first);
  EXPECT_EQ(dir.read("s/state"), text);
  std::this_thread::sleep_for(milliseconds(20));
  dosrun("C:\\");
  EXPECT_NE(stamp(), first);
  EXPECT_NE(dir.read("s/state"), text);
}

// With nothing to write and nothing to run, dosrun has nothing to wait for:
// a run that holds the drive meanwhile does not hold it up.
TEST(DosrunTool, NothingToChangeWaitsForNoLock) {
  const dos::TempFolder dir;
  fs::create_directories(dir / "C/BOX");
  const std::vector<std::string> settings = {"--session",        dir / "s", "--drive",
                                             "C=" + (dir / "C"), "--cd",    "C:\\BOX"};
  Dosrun first(settings, dir / "err");
  ASSERT_EQ(first.wait(), 0) << dir.read("err");
  const std::string text = dir.read("s/state");
  dos::DriveLock other;
  ASSERT_TRUE(other.lock({dir / "C"}, steady_clock::now()));
  // If dosrun waited for the held lock, wait() would run out of time and give -1.
  Dosrun again(settings, dir / "err");
  EXPECT_EQ(again.wait(), 0) << dir.read("err");
  EXPECT_EQ(dir.read("s/state"), text);
}

TEST(DosrunTool, ACallerHoldingTheLockLendsItToDosrunAndItsProgram) {
  // Open to others, so that C's lock is one descriptor with no guard above.
  const dos::TempFolder dir(dos::Medium::open);
  fs::create_directory(dir / "C");
  dos::DriveLock lock;
  ASSERT_TRUE(lock.lock({dir / "C"}));
  const int fd = lock.descriptors().at(0);
  const std::string script =
      "readlink /proc/self/fd/" + std::to_string(fd) + " >'" + (dir / "out") + "'";
  // The test still holds the lock, so dosrun can finish only by using the descriptor passed in.
  Dosrun run({"--session", dir / "s", "--drive", "C=" + (dir / "C"), "/bin/sh", "-c", script},
             dir / "err", fd);
  EXPECT_EQ(run.wait(), 0) << dir.read("err");
  EXPECT_EQ(dir.read("out"), (dir / "C") + "\n");
}

TEST(DosrunTool, TermIsPassedOnAndThePrivateSessionStillGoes) {
  // Separate from dir, so that it holds nothing but the private session and must end up empty.
  const dos::TempFolder dir;
  const dos::TempFolder tmp;
  const dos::ScopedVariable tmpdir("TMPDIR", tmp.path().c_str());
  const dos::ScopedVariable session("PKTBX_SESSION", nullptr);
  // The trap is set before "ready" appears, so the signal cannot come too early. The sleep runs in
  // the background because a shell delays a trap until a foreground command ends, while wait is
  // interrupted at once.
  const std::string script = "trap 'echo got >\"" + (dir / "got") + "\"; exit 3' TERM; : >\"" +
                             (dir / "ready") + "\"; sleep 10 & wait";
  Dosrun run({"/bin/sh", "-c", script}, dir / "err");
  ASSERT_TRUE(appears(dir / "ready"));
  const auto sent = steady_clock::now();
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait(), 3) << dir.read("err");
  EXPECT_LT(steady_clock::now() - sent, milliseconds(5000));
  EXPECT_EQ(dir.read("got"), "got\n");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(DosrunTool, AProgramKilledByAPassedOnSignalIsItsStatus) {
  const dos::TempFolder dir;
  fs::create_directory(dir / "C");
  for (const int signal : {SIGINT, SIGHUP, SIGQUIT}) {
    // The file of the previous round would make appears() return before this program has started.
    fs::remove(dir / "ready");
    const std::string script = ": >\"" + (dir / "ready") + "\"; exec sleep 10";
    Dosrun run({"--session", dir / "s", "--drive", "C=" + (dir / "C"), "/bin/sh", "-c", script},
               dir / "err");
    ASSERT_TRUE(appears(dir / "ready"));
    ::kill(run.pid(), signal);
    // SIGINT gives 130, for example. Had the signal killed dosrun itself, wait() would return -1.
    EXPECT_EQ(run.wait(), 128 + signal) << signal << dir.read("err");
  }
}

}  // namespace
}  // namespace dosrun

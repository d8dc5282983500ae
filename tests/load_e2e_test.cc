// Load on a session: many processes updating one session at once, and a
// long run of the two programs in one session that must leave no trace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/posix.h"
#include "dos/session.h"
#include "tests/box.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

namespace fs = std::filesystem;

std::string describe(const dos::SessionError& e) { return e.message; }
std::string describe(const dos::Error& e) { return "DOS error " + std::to_string(e.code); }

// The POSIX platform for code of the test that works on a session directly.
struct Host {
  explicit Host(const std::string& session) : store(session, false) {}
  dos::PosixSessionStore store;
  dos::PosixFs fs;
  dos::PosixClock clock;
  dos::PosixKeyboard keyboard;
  dos::PosixConsole console;
  dos::PosixLauncher launcher;
  dos::Platform platform{fs, store, clock, keyboard, console, launcher, {}, {}, nullptr};
};

std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Many writers, one session.

// A count the environment may lower, as the sanitizer build of CI does,
// where every program runs several times slower.
int count_setting(const char* name, int normal) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return normal;
  return std::max(2, std::atoi(text));
}

constexpr int kWriters = 16;
const int kRounds = count_setting("PKTBX_LOAD_ROUNDS", 1000);
constexpr auto kPatience = std::chrono::seconds(120);

char drive_of(int writer) { return static_cast<char>('D' + writer); }
std::string folder_of(int round) { return "R" + std::to_string(round % 10); }
std::string screen_mark(int round) {
  std::string digits = std::to_string(round);
  return "ronde " + std::string(4 - digits.size(), '0') + digits;
}

std::string row_text(const dos::Screen& screen, int row, int width) {
  std::string text;
  for (int col = 1; col <= width; ++col) text += static_cast<char>(screen.cell(row, col).ch);
  return text;
}

// The exit status of a child that sent its fault through the pipe; any other
// but 0 (a sanitizer's report, say) is a fault of its own.
constexpr int kReported = 3;

// Forks a child that runs `body` and ends; a fault it finds comes back as one
// line through `report`, after the name of the child.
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

// Waits for the children; kills the ones still there at the deadline.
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

// Each writer owns one drive and moves its current directory every round,
// as a program does that loads the session, changes it and ends; the first
// writer changes the screen too. A reader meanwhile reads the state file
// as a program starting just then would.
TEST(SessionLoad, SixteenWritersAndAReaderAtOnce) {
  const e2e::TempDir root;
  // The test is about the locking and the atomic replacement, not about the
  // disk: sixteen thousand replacements of the state file.
  const e2e::TempDir folder(e2e::Medium::memory);
  const std::string session = folder.path() + "/session";
  {
    dos::Session start;
    start.drives['C'] = root.path();
    for (int w = 0; w < kWriters; ++w) {
      const std::string disk = root / std::string(1, drive_of(w));
      for (int f = 0; f < 10; ++f) {
        root.make_folder(std::string(1, drive_of(w)) + "/" + folder_of(f));
      }
      start.drives[drive_of(w)] = disk;
    }
    dos::PosixSessionStore store(session, true);
    store.write(dos::format_session(start));
  }
  const std::size_t drives = kWriters + 1;

  int report[2];
  int stop[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);

  const pid_t reader = start_child("reader", report[1], {report[0], stop[1]}, [&]() -> std::string {
    dos::PosixSessionStore store(session, false);
    long reads = 0;
    for (;;) {
      pollfd ended{stop[0], POLLIN, 0};
      if (::poll(&ended, 1, 0) > 0) break;
      const std::optional<std::string> text = store.read();
      const std::string after = "after " + std::to_string(reads) + " good reads: ";
      if (!text) return after + "the state file was missing";
      try {
        const dos::Session s = dos::parse_session(*text, store.file());
        if (s.drives.size() != drives) {
          return after + "a state with " + std::to_string(s.drives.size()) + " drives";
        }
      } catch (const dos::SessionError& e) {
        return after + "a state of " + std::to_string(text->size()) +
               " bytes did not parse: " + e.message;
      }
      ++reads;
    }
    return reads == 0 ? "it never read the state file" : "";
  });

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const std::string who = std::string("writer of drive ") + drive_of(w);
    writers.push_back(start_child(who, report[1], {report[0], stop[0], stop[1]}, [&, w] {
      Host host(session);
      const char drive = drive_of(w);
      for (int round = 0; round < kRounds; ++round) {
        {
          dos::Dos dos(host.platform);
          dos.change_directory(std::string(1, drive) + ":\\" + folder_of(round));
          if (w == 0) {
            dos.screen().set_cursor(1, 1);
            dos.screen().write(screen_mark(round), dos::kLightGrey);
          }
          dos.finish();
        }
        // Nobody else moves this drive, so the change stands until the
        // writer's next round, whatever the others saved meanwhile.
        const std::optional<std::string> text = host.store.read();
        const std::string where = "round " + std::to_string(round) + ": ";
        if (!text) return where + "the state file was missing";
        const dos::Session s = dos::parse_session(*text, host.store.file());
        if (s.directory(drive) != "\\" + folder_of(round)) {
          return where + "the state file holds " + s.directory(drive) + " for the drive";
        }
        if (w == 0 && row_text(s.screen, 1, 10) != screen_mark(round)) {
          return where + "the state file's screen shows \"" + row_text(s.screen, 1, 10) + "\"";
        }
      }
      return std::string();
    }));
  }

  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string problems = wait_for(writers, deadline);
  ::close(stop[1]);
  problems += wait_for({reader}, deadline);
  ::close(stop[0]);
  ::close(report[1]);
  problems += e2e::drain(report[0]);
  ::close(report[0]);
  EXPECT_EQ(problems, "");

  Host host(session);
  const std::optional<std::string> text = host.store.read();
  ASSERT_TRUE(text.has_value()) << "no state file at the end";
  const dos::Session last = dos::parse_session(*text, host.store.file());
  EXPECT_EQ(last.drives.size(), drives);
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(last.directory(drive_of(w)), "\\" + folder_of(kRounds - 1))
        << "the last change of the writer of drive " << drive_of(w) << " was lost";
  }
  EXPECT_EQ(row_text(last.screen, 1, 10), screen_mark(kRounds - 1))
      << "the last screen change was lost";
  EXPECT_EQ(last.directory('C'), "\\");
}

// ---------------------------------------------------------------------------
// The soak: mbxlist and mbxread in turn, in one session, started directly.

int soak_runs() { return count_setting("PKTBX_SOAK_RUNS", 2000); }

constexpr const char* kMessage1200 = "Via: relay\r\nFrom: PA3ABC\r\nHallo allemaal\r\n";
constexpr const char* kOut1200 = "\r\nFrom: PA3ABC\r\nHallo allemaal\r\n";
constexpr const char* kMessage1201 = "From: PE1XYZ\r\nKort bericht\r\n";
constexpr const char* kMessage1203 = "From: PD0QRS\r\nAntenne te koop\r\n";

struct Request {
  std::vector<std::string> words;
  std::string out;                  // on standard output
  std::optional<std::string> temp;  // temp.txt afterwards; nothing: as before the run
  std::string ends_in;              // the current directory of C: afterwards
  int interpreter_runs;
};

const std::string kPrompt = e2e::crlf(e2e::kReaderEnd);
const std::string kNotFound = e2e::crlf(e2e::kNotFound);
const std::string kOtherError = e2e::crlf(e2e::kOtherError);

const Request kRequests[] = {
    {{"1200"}, "", kOut1200 + kPrompt, "C:\\BOX", 3},
    {{"1202"}, kNotFound, std::nullopt, "C:\\", 1},
    {{"1203", "1201"}, "", std::string(kMessage1203) + kMessage1201 + kPrompt, "C:\\BOX", 3},
    {{"..\\..\\AB"}, kOtherError, std::nullopt, "C:\\", 1},
    {{"1200", "1201", "1203", "1201", "1200"},
     "",
     std::string(kOut1200) + kMessage1201 + kMessage1203 + kMessage1201 + kOut1200 + kPrompt,
     "C:\\BOX",
     3},
    {{"1201", "4444"}, kNotFound, std::nullopt, "C:\\", 1},
    {{"12+3"}, kOtherError, std::nullopt, "C:\\", 1},
    {{}, kNotFound, std::nullopt, "C:\\", 1},
};

std::string words_of(const std::vector<std::string>& words) {
  std::string text = "mbxread";
  for (const std::string& w : words) text += " \"" + w + "\"";
  return text;
}

// What each start of the interpreter found open, as the wrapper logged it
// with `ls -l /proc/self/fd`: "" when `runs` starts each found 0, 1 and 2
// and nothing else but ls's own look at /proc.
std::string check_descriptors(const std::string& log, int runs) {
  std::istringstream in(log);
  int starts = 0;
  std::string problems;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("total")) {
      ++starts;
      continue;
    }
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t blank = line.rfind(' ', arrow - 1);
    const std::string fd = line.substr(blank + 1, arrow - blank - 1);
    const std::string target = line.substr(arrow + 4);
    if (fd == "0" || fd == "1" || fd == "2") continue;
    if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;
    problems += "the interpreter inherited descriptor " + fd + " (" + target + "); ";
  }
  if (starts != runs) {
    problems += "the interpreter started " + std::to_string(starts) + " times, not " +
                std::to_string(runs) + "; ";
  }
  return problems;
}

// The first line where two texts part, for a message.
std::string first_difference(const std::string& was, const std::string& now) {
  std::istringstream a(was);
  std::istringstream b(now);
  std::string line_a;
  std::string line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "no difference";
    if (!more_a || !more_b || line_a != line_b) {
      return "line " + std::to_string(line) + " was \"" + (more_a ? line_a : "(none)") +
             "\", is \"" + (more_b ? line_b : "(none)") + "\"";
    }
  }
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The current directory of C: as the programs see it; puts it back in the
// box for the next run, through the DOS layer as a program would.
std::string settle(const std::string& session) {
  try {
    Host host(session);
    dos::Dos dos(host.platform);
    const std::string was = dos.current_directory('C');
    if (was != "C:\\BOX") dos.change_directory("C:\\BOX");
    dos.finish();
    return was;
  } catch (const dos::SessionError& e) {
    return "(the session cannot be loaded: " + describe(e) + ")";
  } catch (const dos::Error& e) {
    return "(the session cannot be loaded: " + describe(e) + ")";
  }
}

TEST(Soak, AlternatingRunsInOneSessionLeaveNoTrace) {
  const int runs = soak_runs();
  const std::size_t descriptors = open_descriptors();
  {
    const e2e::Box box;
    const std::string& session = box.session();
    const e2e::TempDir& drive = box.drive();
    const e2e::TempDir& tools = box.tools();
    box.write_config();
    box.write_message(1200, kMessage1200);
    box.write_message(1201, kMessage1201);
    box.write_message(1203, kMessage1203);
    box.write_directory({{176, "Een"}, {177, "Twee"}, {179, "Drie"}, {180, "Vier"}, {181, "Vijf"}});
    drive.write("AB.MES", "From geheim\r\n");
    const std::string log = tools / "fd.log";
    const std::string comspec = tools / "comspec";
    tools.write("comspec",
                "#!/bin/sh\nLC_ALL=C ls -l /proc/self/fd >>'" + log + "'\nexec '" + e2e::bin_dir() +
                    "/command' \"$@\"\n",
                0755);

    const e2e::Result prepared = box.dosrun({});
    ASSERT_EQ(prepared.status, 0) << prepared.err;

    // The programs alone, as the host starts them; whatever else the
    // interpreter finds open beside 0, 1 and 2, the program left open.
    const e2e::RunOptions options{.env = {{"COMSPEC", comspec}}};

    const std::vector<std::string> tree_before = drive.tree();
    const std::vector<std::string> session_files = names_in(session);

    std::optional<std::string> menu;          // as the first run wrote it
    std::optional<std::string> temp;          // temp.txt as the last run left it
    std::optional<std::string> steady_state;  // the session once both have run
    std::uint64_t largest_state = 0;
    std::string failure;
    for (int i = 0; i < runs && failure.empty(); ++i) {
      const bool list = i % 2 == 0;
      const Request& request = kRequests[(i / 2) % std::size(kRequests)];
      const std::string what = list ? std::string("mbxlist") : words_of(request.words);
      const std::string state_before = box.state();
      if (i >= 2 && !steady_state) steady_state = state_before;

      const e2e::Result o = box.direct(list ? "mbxlist" : "mbxread",
                                       list ? std::vector<std::string>{} : request.words, options);
      std::string problem;
      if (o.status != 0 || !o.err.empty()) {
        problem += "status " + std::to_string(o.status) + ", standard error \"" + o.err + "\"; ";
      }
      const std::string expected_out = list ? "" : request.out;
      if (o.out != expected_out) problem += "standard output \"" + o.out + "\"; ";
      if (list) {
        const std::string written =
            drive.exists("BOX/pkthost.txt") ? drive.read("BOX/pkthost.txt") : "(no menu file)";
        if (!menu) {
          menu = written;
          if (!written.starts_with(e2e::crlf(e2e::kMenuPrompt)) ||
              !written.ends_with(e2e::crlf(e2e::kMenuEnd))) {
            problem += "the menu file reads \"" + written + "\"; ";
          }
        } else if (written != *menu) {
          problem += "the menu file differs from the first run's: \"" + written + "\"; ";
        }
      } else {
        const std::optional<std::string> now =
            drive.exists("BOX/temp.txt") ? std::optional(drive.read("BOX/temp.txt")) : std::nullopt;
        const std::optional<std::string> wanted = request.temp ? request.temp : temp;
        if (now != wanted) problem += "temp.txt reads \"" + now.value_or("(none)") + "\"; ";
        temp = now;
      }
      problem += check_descriptors(tools.exists("fd.log") ? tools.read("fd.log") : "",
                                   list ? 1 : request.interpreter_runs);
      tools.write("fd.log", "");
      std::vector<std::string> expected_tree = tree_before;
      expected_tree.push_back("BOX/pkthost.txt");
      if (temp) expected_tree.push_back("BOX/temp.txt");
      std::sort(expected_tree.begin(), expected_tree.end());
      if (const std::vector<std::string> tree = drive.tree(); tree != expected_tree) {
        std::string paths;
        for (const std::string& p : tree) paths += p + " ";
        problem += "the box holds " + paths + "; ";
      }
      if (const std::vector<std::string> names = names_in(session); names != session_files) {
        problem += "the session folder holds " + std::to_string(names.size()) + " files; ";
      }
      if (steady_state && state_before != *steady_state) {
        problem += "the session's state before the run is not the one of run 2: " +
                   first_difference(*steady_state, state_before) + "; ";
      }
      largest_state = std::max<std::uint64_t>(largest_state, fs::file_size(box.state_file()));
      const std::string ended = settle(session);
      const std::string expected_end = list ? "C:\\" : request.ends_in;
      if (ended != expected_end) problem += "the run ended in " + ended + "; ";
      if (!problem.empty()) failure = "run " + std::to_string(i) + " (" + what + "): " + problem;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(names_in(session), session_files);
    // 25 rows of 80 cells at four hex digits each, and a few short lines.
    EXPECT_LT(largest_state, 25u * (80u * 4u + 8u) + 512u);
  }
  EXPECT_EQ(open_descriptors(), descriptors) << "the test itself leaked descriptors";
}

}  // namespace

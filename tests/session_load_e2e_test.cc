// Load on a session: sixteen processes updating one session at once while
// another reads it, each as a program does that loads the session, changes it
// and ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/posix/session_folder.h"
#include "dos/session.h"
#include "tests/children.h"
#include "tests/count_setting.h"
#include "tests/host.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

namespace {

constexpr int kWriters = 16;
const int kRounds = e2e::count_setting("PKTBX_LOAD_ROUNDS", 1000);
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

  const pid_t reader =
      e2e::start_child("reader", report[1], {report[0], stop[1]}, [&]() -> std::string {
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
    writers.push_back(e2e::start_child(who, report[1], {report[0], stop[0], stop[1]}, [&, w] {
      e2e::Host host(session);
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
  std::string problems = e2e::wait_for(writers, deadline);
  ::close(stop[1]);
  problems += e2e::wait_for({reader}, deadline);
  ::close(stop[0]);
  ::close(report[1]);
  problems += e2e::drain(report[0]);
  ::close(report[0]);
  EXPECT_EQ(problems, "");

  e2e::Host host(session);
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

}  // namespace

// The soak: a long run of mbxlist and mbxread in turn, in one session,
// started directly as the host starts them, that must leave no trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/session.h"
#include "tests/box.h"
#include "tests/count_setting.h"
#include "tests/host.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

namespace fs = std::filesystem;

// The iterator's own descriptor on /proc/self/fd is among those counted. Both calls in the soak
// include it, so it cancels out when the two counts are compared.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The tests run in pairs of mbxlist and mbxread over eight requests, so sixteen runs go once
// through the table; a smaller count leaves some requests untried.
int soak_runs() { return e2e::count_setting("PKTBX_SOAK_RUNS", 2000); }

constexpr const char* kMessage1200 = "Via: relay\r\nFrom: PA3ABC\r\nHallo allemaal\r\n";
// The message as mbxread writes it out: the line before "From:" comes out empty, the rest
// unchanged. The two messages below begin with "From:", so for them one constant serves as both
// the file and the expected text.
constexpr const char* kOut1200 = "\r\nFrom: PA3ABC\r\nHallo allemaal\r\n";
constexpr const char* kMessage1201 = "From: PE1XYZ\r\nKort bericht\r\n";
constexpr const char* kMessage1203 = "From: PD0QRS\r\nAntenne te koop\r\n";

// One mbxread command line and what must be true after it. The loop compares every field after the
// run.
struct Request {
  std::vector<std::string> words;
  std::string out;                  // on standard output
  std::optional<std::string> temp;  // temp.txt afterwards; nothing: as before the run
  std::string ends_in;              // the current directory of C: afterwards
  // How many starts of the interpreter the wrapper's log must show: 3 for the requests that write
  // temp.txt, 1 for those that are refused.
  int interpreter_runs;
};

// These three must stand above kRequests, which copies them: objects at namespace scope in one
// file are initialised in the order of their definitions.
const std::string kPrompt = e2e::crlf(e2e::kReaderEnd);
const std::string kNotFound = e2e::crlf(e2e::kNotFound);
const std::string kOtherError = e2e::crlf(e2e::kOtherError);

// The order matters: a refused request follows one that wrote temp.txt, and its std::nullopt
// demands that the earlier text is still there. After "1200", for instance, the run with "1202"
// must leave message 1200 in temp.txt.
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

// Names the run in a failure message. The quotes show where one word ends, and a request without
// words gives just "mbxread".
std::string words_of(const std::vector<std::string>& words) {
  std::string text = "mbxread";
  for (const std::string& w : words) text += " \"" + w + "\"";
  return text;
}

// What each start of the interpreter found open, as the wrapper logged it
// with `ls -l /proc/self/fd`: "" when `runs` starts each found 0, 1 and 2,
// the lock of its parent on each drive folder of the session once (a
// descriptor of the folder itself) and on folders above them, and nothing
// else but ls's own look at /proc.
std::string check_descriptors(const std::string& log, int runs,
                              const std::vector<std::string>& drive_folders) {
  std::istringstream in(log);
  int starts = 0;
  std::string problems;
  std::vector<int> locks;  // of the start being read, per drive folder
  const auto end_of_start = [&] {
    if (starts == 0) return;
    for (std::size_t d = 0; d < drive_folders.size(); ++d) {
      if (locks[d] != 1) {
        problems += "start " + std::to_string(starts) + " of the interpreter had " +
                    std::to_string(locks[d]) + " descriptors on the drive folder " +
                    drive_folders[d] + ", not the one of its parent's lock; ";
      }
    }
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("total")) {
      end_of_start();
      ++starts;
      locks.assign(drive_folders.size(), 0);
      continue;
    }
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t blank = line.rfind(' ', arrow - 1);
    const std::string fd = line.substr(blank + 1, arrow - blank - 1);
    const std::string target = line.substr(arrow + 4);
    if (fd == "0" || fd == "1" || fd == "2") continue;
    if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;
    const auto folder = std::find(drive_folders.begin(), drive_folders.end(), target);
    if (folder != drive_folders.end()) {
      ++locks[static_cast<std::size_t>(folder - drive_folders.begin())];
      continue;
    }
    // The parent's share of a folder above a drive that others may not open
    // (a TMPDIR of the user's own) is part of its lock too.
    if (std::any_of(drive_folders.begin(), drive_folders.end(),
                    [&](const std::string& drive) { return drive.starts_with(target + "/"); })) {
      continue;
    }
    problems += "the interpreter inherited descriptor " + fd + " (" + target + "); ";
  }
  end_of_start();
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

// The current directory of C: as the programs see it; puts it back in the
// box for the next run, through the DOS layer as a program would.
std::string settle(const std::string& session) {
  try {
    e2e::Host host(session);
    dos::Dos dos(host.platform);
    const std::string was = dos.current_directory('C');
    if (was != "C:\\BOX") dos.change_directory("C:\\BOX");
    dos.finish();
    return was;
  } catch (const dos::SessionError& e) {
    return "(the session cannot be loaded: " + e2e::describe(e) + ")";
  } catch (const dos::Error& e) {
    return "(the session cannot be loaded: " + e2e::describe(e) + ")";
  }
}

// Even runs are mbxlist, odd runs mbxread. After each one the output, the files, the inherited
// descriptors, the session's state and the current directory are compared with what they must be,
// and the loop stops at the first run with a problem, since later runs build on what it left.
TEST(Soak, AlternatingRunsInOneSessionLeaveNoTrace) {
  const int runs = soak_runs();
  // Counted before the box exists and again after the inner block has destroyed it, so that what
  // the box holds open itself is in neither count.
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
    // A target above the box for the request "..\..\AB". That run must answer with kOtherError and
    // leave temp.txt as it was.
    drive.write("AB.MES", "From geheim\r\n");
    const std::string log = tools / "fd.log";
    const std::string comspec = tools / "comspec";
    // The shell logs what it inherited and then lets the real interpreter take its place with
    // exec, so the descriptors pass on unchanged. Appending with >> keeps the listings of several
    // starts within one run.
    tools.write("comspec",
                "#!/bin/sh\nLC_ALL=C ls -l /proc/self/fd >>'" + log + "'\nexec '" + e2e::bin_dir() +
                    "/command' \"$@\"\n",
                0755);

    // This run comes before the listings of the drive and the session folder, so whatever it
    // creates counts as there from the start.
    const e2e::Result prepared = box.dosrun({});
    ASSERT_EQ(prepared.status, 0) << prepared.err;

    // The programs alone, as the host starts them; whatever else the
    // interpreter finds open beside 0, 1 and 2, the program left open.
    const e2e::RunOptions options{.env = {{"COMSPEC", comspec}}};

    const std::vector<std::string> tree_before = drive.tree();
    const std::vector<std::string> session_files = e2e::names_in(session);

    std::optional<std::string> menu;          // as the first run wrote it
    std::optional<std::string> temp;          // temp.txt as the last run left it
    std::optional<std::string> steady_state;  // the session once both have run
    // Compared at the end with 25 * (80 * 4 + 8) + 512 = 8712 bytes, so a state that grows a
    // little with each run is noticed too.
    std::uint64_t largest_state = 0;
    std::string failure;
    for (int i = 0; i < runs && failure.empty(); ++i) {
      const bool list = i % 2 == 0;
      // i / 2 moves to the next request after each pair: run 1 takes request 0, run 3 request 1,
      // run 15 request 7, and run 17 request 0 again.
      const Request& request = kRequests[(i / 2) % std::size(kRequests)];
      const std::string what = list ? std::string("mbxlist") : words_of(request.words);
      const std::string state_before = box.state();
      // Run 0 was mbxlist and run 1 mbxread, so before run 2 both have left their mark on the
      // session and nothing should change from then on.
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
        // The first menu is checked at its beginning and end; after that it is the model which
        // later ones must match byte for byte.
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
        // A request without a text of its own is held to what the previous mbxread run left, which
        // includes there being no file.
        const std::optional<std::string> wanted = request.temp ? request.temp : temp;
        if (now != wanted) problem += "temp.txt reads \"" + now.value_or("(none)") + "\"; ";
        temp = now;
      }
      problem += check_descriptors(tools.exists("fd.log") ? tools.read("fd.log") : "",
                                   list ? 1 : request.interpreter_runs, {drive.path()});
      // Emptied after each run, so that the next count of starts covers one run.
      tools.write("fd.log", "");
      // pkthost.txt is expected from run 0 on, as that run is mbxlist. temp.txt joins once a run
      // has written it. The additions go at the end and need sorting before the comparison.
      std::vector<std::string> expected_tree = tree_before;
      expected_tree.push_back("BOX/pkthost.txt");
      if (temp) expected_tree.push_back("BOX/temp.txt");
      std::sort(expected_tree.begin(), expected_tree.end());
      if (const std::vector<std::string> tree = drive.tree(); tree != expected_tree) {
        std::string paths;
        for (const std::string& p : tree) paths += p + " ";
        problem += "the box holds " + paths + "; ";
      }
      if (const std::vector<std::string> names = e2e::names_in(session); names != session_files) {
        problem += "the session folder holds " + std::to_string(names.size()) + " files; ";
      }
      // The state was read before this run, so a change left behind by run 5 is reported at run 6.
      // By then settle() has put the directory back, which would otherwise differ between the two
      // programs.
      if (steady_state && state_before != *steady_state) {
        problem += "the session's state before the run is not the one of run 2: " +
                   first_difference(*steady_state, state_before) + "; ";
      }
      // Measured before settle() saves the session again, so this is the size the run itself left.
      largest_state = std::max<std::uint64_t>(largest_state, fs::file_size(box.state_file()));
      const std::string ended = settle(session);
      const std::string expected_end = list ? "C:\\" : request.ends_in;
      if (ended != expected_end) problem += "the run ended in " + ended + "; ";
      if (!problem.empty()) failure = "run " + std::to_string(i) + " (" + what + "): " + problem;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(e2e::names_in(session), session_files);
    // 25 rows of 80 cells at four hex digits each, and a few short lines.
    EXPECT_LT(largest_state, 25u * (80u * 4u + 8u) + 512u);
  }
  EXPECT_EQ(open_descriptors(), descriptors) << "the test itself leaked descriptors";
}

}  // namespace

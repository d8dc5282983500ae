// The benchmark driver: builds sample boxes of growing size in a temporary
// folder, times mbxlist, the interpreter's listing and mbxread against the
// plain host commands that do the same work (their floor), each program run
// followed by one floor run, and prints one table of medians, ratios and
// peak memory. See bench/README.md.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/sample_text.h"

// Runs the benchmark in one of three roles that main picks from the first argument: the driver,
// the waiter that times one program, or the reference reader. The driver's Bench makes boxes in
// the work folder, resets the session, does an untimed round whose output it checks, then hands
// program and floor to measure. Each start goes through launch and run, which spawn this same
// binary as the waiter; time, memory and status come back as text in result.txt. Rows collect in
// one vector and are printed after the last group, so a thrown Failure ends the bench without a
// table. main catches it and still clears the temporary folder.
extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// Not derived from std::exception, so main needs a catch clause of its own for it beside the one
// for library errors.
struct Failure {
  std::string message;
};

// One program start: its words, its environment on top of the bench's own,
// its host working directory and where its standard output goes.
struct Start {
  // The first word goes to execvp, so a bare name such as "sh" is looked up in PATH.
  std::vector<std::string> words;
  std::vector<std::string> environment;  // NAME=VALUE, replacing the bench's
  // Relative names in words, such as "mail/00000001.MES", resolve here. output and errors do not,
  // because run opens them before it changes folder.
  fs::path folder;
  fs::path output = "/dev/null";
  // Standard error, shown when the program fails.
  fs::path errors = "/dev/null";
};

struct Sample {
  double seconds = 0;
  long max_rss_kib = 0;  // the largest of the process and its descendants
};

// Inherited entries whose names are set anew are dropped first, then the new ones are appended, so
// that no name appears twice with two values. run points into the returned strings, so they must
// outlive the spawn.
std::vector<std::string> environment_for(const Start& start) {
  std::vector<std::string> out;
  const auto replaced = [&](std::string_view entry) {
    // An entry without '=' makes find return npos, and the whole entry then counts as the name.
    const std::string_view name = entry.substr(0, entry.find('='));
    // Dropped even when the Start sets none of them, so that a session or COMSPEC from the user's
    // own shell reaches neither dosrun nor the floor.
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

// A file that cannot be opened gives an empty string instead of an error; callers notice it by
// checking the content.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file or creates it; an empty text leaves an empty file, since the loop is never
// entered.
void write_text(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure{path.string() + ": " + std::strerror(errno)};
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take less than it is offered: if 6 of 10 bytes go out, the next round offers 4
    // from offset 6.
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put <= 0) {
      ::close(fd);
      throw Failure{path.string() + ": " + std::strerror(errno)};
    }
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

// The monotonic clock does not jump when the date is set, but its zero point is arbitrary, so only
// differences mean something. 3 s and 500,000,000 ns give 3.5.
double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The reference for the reader: reads each file whole into memory, then
// writes them all, one after the other, into the output file.
int read_all_then_write(const char* output, char** files) {
  // Holds every buffer until the last file is read, so the peak memory is at least the sum of the
  // file sizes.
  std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> texts;
  // files is the tail of argv and ends with a null pointer, so no count is passed.
  for (char** file = files; *file != nullptr; ++file) {
    const int fd = ::open(*file, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    // new char[size] leaves the bytes unset; std::make_unique would zero them first and add a pass
    // over the memory to the measured time.
    std::unique_ptr<char[]> text(new char[size]);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd, text.get() + done, size - done);
      // End of file before size bytes means the file shrank after fstat; that counts as failure,
      // like a read error.
      if (got <= 0) return 1;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    texts.emplace_back(std::move(text), size);
  }
  const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return 1;
  for (const auto& [text, size] : texts) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = ::write(out, text.get() + done, size - done);
      if (put <= 0) return 1;
      done += static_cast<std::size_t>(put);
    }
  }
  // Some file systems report a failed write only at close, so its result decides the exit status
  // too.
  return ::close(out) == 0 ? 0 : 1;
}

// The waiter: a small process of its own that starts the program and
// waits for it. Starting it from the bench itself would charge the bench's
// own memory to the program, since a new process counts its parent's pages
// until it replaces them; the waiter's are few. Writes "SECONDS KIB STATUS".
int waiter(const char* result, char** words) {
  // Taken before fork, so the measured time includes creating the process and loading the program.
  const double begin = now();
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::execvp(words[0], words);
    // execvp returns only on failure. Standard error is the file run opened, so this text ends up
    // in the Failure message; 127 is what a shell returns for an unknown command.
    std::fprintf(stderr, "bench: %s: %s\n", words[0], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 also returns the resource use of the child and the descendants it waited for, which
  // waitpid does not. A signal may interrupt the wait, which is then repeated.
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  // Read before the result file is opened, so writing the result costs the program nothing.
  const double end = now();
  std::FILE* out = std::fopen(result, "w");
  if (out == nullptr) return 1;
  // ru_maxrss is in KiB on Linux. status is the raw wait status, not the exit code: exit code 2 is
  // written as 512, and run takes it apart again.
  std::fprintf(out, "%.9f %ld %d\n", end - begin, usage.ru_maxrss, status);
  return std::fclose(out) == 0 ? 0 : 1;
}

// Asks the kernel for the running binary, so it works whatever argv[0] or PATH says. The waiter,
// the reference reader and the default --bin folder depend on it.
fs::path own_path() { return fs::read_symlink("/proc/self/exe"); }

// Starts a program through the waiter and waits for it: the wall time from
// its start to its end, and the peak memory of it and all it waited for.
Sample run(const Start& start) {
  // argv and envp hold bare pointers into self, result, start.words and environment, so none of
  // these may change or go away before posix_spawn returns.
  const std::string self = own_path().string();
  // Lies beside the error file, so start.errors must be in a writable folder; launch sees to that
  // before it calls run.
  const std::string result = (start.errors.parent_path() / "result.txt").string();
  std::vector<std::string> environment = environment_for(start);
  // main recognises the waiter by these positions: "--waiter" at 1, the result path at 2, "--" at
  // 3 and the program's words from 4. Change both places together.
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--waiter"),
                          const_cast<char*>(result.c_str()), const_cast<char*>("--")};
  for (const std::string& word : start.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions are carried out in the child in the order they are added. With /dev/null as input,
  // a program that reads gets end of file instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, start.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, start.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  pid_t child = 0;
  // posix_spawn returns the error number itself and does not report through errno, hence
  // strerror(refused).
  const int refused =
      ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (refused != 0) throw Failure{self + ": " + std::strerror(refused)};
  int waited = 0;
  while (::waitpid(child, &waited, 0) < 0) {
    if (errno != EINTR) throw Failure{std::string("waitpid: ") + std::strerror(errno)};
  }
  Sample sample;
  // Stays -1 if result.txt is empty or missing. Its low seven bits are then 127, so WIFEXITED is
  // false and the run counts as failed.
  int status = -1;
  std::istringstream(read_text(result)) >> sample.seconds >> sample.max_rss_kib >> status;
  // Two levels can fail: waited is the waiter's own exit, nonzero when it could not fork, wait or
  // write the result, and status is the program's. Checking waited first keeps an earlier run's
  // result.txt from passing as this one's.
  if (waited != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Failure{start.words[0] + " failed (status " + std::to_string(status) +
                  "); its standard error: " + read_text(start.errors)};
  }
  return sample;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value. {5, 1, 3}
// gives 3; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. One disturbed run hardly moves it, unlike a mean.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A program timed against its floor: program, floor, program, floor, ...
// with untimed preparation before every program run.
struct Measured {
  int runs = 0;
  double program = 0;  // medians, seconds
  double floor = 0;
  long max_rss_kib = 0;  // the program's, the largest of all runs
};

// Alternating lets a slow drift in the host's load fall on both medians alike. runs must be at
// least 1, because median needs a value. The parameter run hides the function of that name;
// callers pass launcher().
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
    // The floor's memory is dropped; only its time is compared.
    floors.push_back(run(floor).seconds);
  }
  m.program = median(programs);
  m.floor = median(floors);
  return m;
}

// One line of the table. A measure without a program and floor (the growth
// of mbxlist, the instructions per byte) puts its value in the ratio column.
struct Row {
  // An empty optional prints as "-". Times are in seconds here and become milliseconds in
  // print_table.
  std::string name;
  int runs = 0;
  std::optional<double> program;
  std::optional<double> floor;
  std::optional<double> ratio;
  std::optional<double> ratio_goal;
  std::optional<double> rss_mib;
  std::optional<double> rss_goal_mib;
};

// format must take exactly one double; snprintf cuts a result longer than 31 characters.
std::string cell(const std::optional<double>& value, const char* format) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

// A value is judged only when it has a goal, and reaching the goal exactly still counts as met. A
// ratio of 1.20 against 1.25 with 18 MiB against 16 gives MISSED, since one failed goal is enough.
std::string verdict(const Row& row) {
  bool judged = false;
  bool met = true;
  if (row.ratio && row.ratio_goal) {
    judged = true;
    met = met && *row.ratio <= *row.ratio_goal;
  }
  if (row.rss_mib && row.rss_goal_mib) {
    judged = true;
    met = met && *row.rss_mib <= *row.rss_goal_mib;
  }
  if (!judged) return "";
  return met ? "ok" : "MISSED";
}

void print_table(const std::vector<Row>& rows) {
  // The widths here must match those of the row format below, or the columns shift.
  std::printf("%-38s %4s %10s %10s %7s %5s %9s %5s  %s\n", "case", "runs", "program", "floor",
              "ratio", "goal", "max RSS", "goal", "");
  for (const Row& row : rows) {
    // The strings made in the arguments live until printf returns, so their c_str() pointers stay
    // valid. A program time of 0.01234 prints as "12.34 ms".
    std::printf(
        "%-38s %4s %10s %10s %7s %5s %9s %5s  %s\n", row.name.c_str(),
        row.runs > 0 ? std::to_string(row.runs).c_str() : "-",
        cell(row.program ? std::optional(*row.program * 1e3) : std::nullopt, "%.2f ms").c_str(),
        cell(row.floor ? std::optional(*row.floor * 1e3) : std::nullopt, "%.2f ms").c_str(),
        cell(row.ratio, "%.2f").c_str(), cell(row.ratio_goal, "%.2f").c_str(),
        cell(row.rss_mib, "%.1f MiB").c_str(), cell(row.rss_goal_mib, "%.0f").c_str(),
        verdict(row).c_str());
  }
}

std::string with_separators(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 10000, at i = 2 three
    // remain, giving 10,000. The test on i keeps 100 from becoming ",100".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string machine_line() {
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    // Only the first processor's line is used. Where /proc/cpuinfo has no such line, the text
    // stays "unknown CPU".
    if (line.starts_with("model name")) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) cpu = line.substr(line.find_first_not_of(" \t", colon + 1));
      break;
    }
  }
  utsname host{};
  ::uname(&host);
  char date[32];
  const std::time_t t = std::time(nullptr);
  // gmtime, not localtime, makes the fixed "UTC" in the format true.
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  return "machine: nproc " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + ", " + cpu + ", " +
         host.sysname + " " + host.release + ", " + date;
}

// The files of a box: the configuration, the host's message directory and
// the mail store.

std::string config_text() {
  // C:\BOX is Box::folder seen through the drive that reset_session maps, so the name BOX must
  // agree here, in make_box and in reset_session. Lines end in CR LF.
  return "PKT_BX configuratie voor de meting\r\n"
         "Regel 2 wordt niet gelezen\r\n"
         "Regel 3 wordt niet gelezen\r\n"
         "Regel 4 wordt niet gelezen\r\n"
         "MAILBOX=C:\\BOX\r\n"
         "Regel 6 wordt niet gelezen\r\n"
         "UITVOER=C:\\BOX\r\n"
         "Regel 8\r\n"
         "Regel 9\r\n"
         "Regel 10\r\n"
         "Regel 11\r\n"
         "AANTAL=255\r\n";
}

// 255 records of 128 bytes, message numbers one apart.
std::string host_directory_text() {
  std::string out;
  for (int r = 0; r < 255; ++r) {
    std::string record(128, ' ');
    record[0] = 'B';
    record[1] = ' ';
    // The number takes one byte, 1 to 255; a 256th record would wrap to 0.
    record[2] = static_cast<char>(r + 1);
    char fields[80];
    // The digit runs from 0 to 9 and starts again, so QQ9ABC occurs in every tenth record; lists
    // looks for it in the menu.
    std::snprintf(fields, sizeof fields, "QQ%dABC ALLE   261220 Bericht nummer %d over de node",
                  r % 10, r + 1);
    const std::string_view text = fields;
    // Replaces as many characters as it puts in, so the record stays 128 long. The longest text,
    // for number 255, has 52 characters and fills bytes 14 to 65; the rest stay blank.
    record.replace(14, std::min<std::size_t>(text.size(), 66), text.substr(0, 66));
    out += record;
  }
  return out;
}

// Zero padding makes name order equal number order: 42 gives 00000042.MES. This holds up to
// 99,999,999, after which the name grows longer.
std::string message_name(std::size_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08zu.MES", number);
  return name;
}

// A box below a drive folder: DRIVE/BOX holds pkt_bx.cfg and mail/.
struct Box {
  fs::path drive;
  fs::path folder;  // DRIVE/BOX, which is C:\BOX
  // Handed to dosrun as --session. It lies beside the drive folder, not in it, so it is not part
  // of drive C.
  fs::path session;
  // The highest number grow_mail has written; the files read_case writes itself are not counted.
  std::size_t messages = 0;
};

// Each name gets a tree of its own below base, so cases do not share a mail store or session.
Box make_box(const fs::path& base, const std::string& name) {
  Box box;
  box.drive = base / name / "drive";
  box.folder = box.drive / "BOX";
  box.session = base / name / "session";
  fs::create_directories(box.folder / "mail");
  write_text(box.folder / "pkt_bx.cfg", config_text());
  return box;
}

// Adds message files up to count, each a few hundred bytes.
void grow_mail(Box& box, std::size_t count, std::size_t bytes) {
  // Goes on after the last file written: after a call for 100, one for 1,000 writes only 101 to
  // 1,000. With bytes = 250 the requested sizes run from 250 to 449.
  for (std::size_t n = box.messages + 1; n <= count; ++n) {
    write_text(box.folder / "mail" / message_name(n),
               sample_message(bytes + n % 200, static_cast<unsigned>(n)));
  }
  box.messages = std::max(box.messages, count);
}

// Holds the settings of one bench run and gathers the rows of all groups in the order they are
// measured, which is also the order they are printed in.
class Bench {
 public:
  // bin and work must be absolute, because programs are started in other folders than the bench's
  // own.
  Bench(fs::path bin, fs::path work, int runs, bool callgrind, std::vector<std::string> only)
      : bin_(std::move(bin)),
        work_(std::move(work)),
        runs_(runs),
        callgrind_(callgrind),
        only_(std::move(only)) {}

  void all() {
    // Flushed at once, so that the line comes before the progress messages on standard error even
    // when standard output is a pipe or file.
    std::printf("%s\n", machine_line().c_str());
    std::fflush(stdout);
    if (wanted("list")) lists();
    if (wanted("read-small")) read_small();
    if (wanted("read-large")) read_large();
    if (callgrind_ && wanted("rules")) item_rules();
    std::printf("\n");
    print_table(rows_);
  }

 private:
  // Without any --only every group is wanted.
  bool wanted(std::string_view group) const {
    return only_.empty() || std::find(only_.begin(), only_.end(), group) != only_.end();
  }

  fs::path program(const char* name) const { return bin_ / name; }

  // Takes a copy so that it can set the error file. run then puts result.txt in work_ as well, and
  // both are overwritten by the next start.
  Sample launch(Start start) const {
    start.errors = work_ / "stderr.txt";
    return run(start);
  }
  std::function<Sample(const Start&)> launcher() const {
    // Captures this, so the function must not outlive the Bench.
    return [this](const Start& start) { return launch(start); };
  }

  // The session as a host prepares it: drive C on the box's drive folder,
  // its current directory C:\BOX.
  void reset_session(const Box& box) {
    // Runs dosrun to its end. Timed runs call it as their preparation, so each program run starts
    // from the same session without paying for it.
    launch(Start{{program("dosrun").string(), "--session", box.session.string(), "--drive",
                  "C=" + box.drive.string(), "--cd", "C:\\BOX"},
                 {},
                 box.folder});
  }

  Start in_session(const Box& box, std::vector<std::string> words, const fs::path& comspec) const {
    // The first entry leads the program to the session that reset_session made, the second names
    // its interpreter; lists passes a script there to take the real one's place.
    return Start{std::move(words),
                 {"PKTBX_SESSION=" + box.session.string(), "COMSPEC=" + comspec.string()},
                 box.folder};
  }

  static void expect(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
  }

  // A --runs of 0 or less means the usual count, which keeps measure at one run or more.
  int runs_for(int usual) const { return runs_ > 0 ? runs_ : usual; }

  void lists() {
    // One box serves all four sizes and only grows, so 100,000 files are written in total instead
    // of 111,100.
    Box box = make_box(work_, "list");
    write_text(box.folder / "pkthost.dms", host_directory_text());
    const Start floor{{"sh", "-c", "ls -l mail >lijst.sqf; rm lijst.sqf"}, {}, box.folder};
    std::optional<double> time_10k;
    // Must ascend: grow_mail never removes files, and the growth row needs the 10,000 time before
    // the 100,000 one.
    for (const std::size_t size : {100, 1'000, 10'000, 100'000}) {
      std::fprintf(stderr, "bench: mbxlist with %s messages\n", with_separators(size).c_str());
      grow_mail(box, size, 250);
      const int runs = runs_for(size >= 100'000 ? 11 : size >= 10'000 ? 15 : 31);
      const Start mbxlist = in_session(box, {program("mbxlist").string()}, program("command"));
      // The redirection is part of the argument for the interpreter; no shell of the host sees it.
      const Start listing =
          in_session(box, {program("command").string(), "/C dir mail\\*.mes /on>lijst.sqf"},
                     program("command"));

      // One untimed round first: it fills the host's caches and shows that
      // the programs do their work.
      fs::remove(box.folder / "pkthost.txt");
      reset_session(box);
      launch(mbxlist);
      const std::string menu = read_text(box.folder / "pkthost.txt");
      // The prompt at the end shows that the menu is complete, the call that the host directory
      // was read. The old menu was removed first, so it cannot pass for a new one.
      expect(menu.ends_with("PKT_BX>\r\n") && menu.find("QQ9ABC") != std::string::npos,
             "mbxlist wrote no menu file");
      expect(!fs::exists(box.folder / "lijst.sqf"), "mbxlist left its listing file");
      launch(floor);

      const Measured list = measure(
          runs, [&] { reset_session(box); }, launcher(), mbxlist, floor);

      // mbxlist's own memory, without the interpreter's: an interpreter that
      // hands back the listing the real one wrote.
      reset_session(box);
      launch(listing);
      const std::string listed = read_text(box.folder / "lijst.sqf");
      expect(listed.find(" file(s)") != std::string::npos, "the interpreter listed nothing");
      const fs::path replay = work_ / "list" / "replay";
      write_text(work_ / "list" / "listing.sqf", listed);
      // Ignores its arguments and writes the saved listing into the current folder, the box. The
      // peak covers descendants too, so with the real interpreter a larger one there would hide
      // mbxlist's own.
      write_text(replay, "#!/bin/sh\nexec cat '" + (work_ / "list" / "listing.sqf").string() +
                             "' >lijst.sqf\n");
      // write_text creates files without the execute bit, which the script needs to be started.
      fs::permissions(replay, fs::perms::owner_all);
      long own_kib = 0;
      for (int i = 0; i < 3; ++i) {
        reset_session(box);
        own_kib = std::max(
            own_kib, launch(in_session(box, {program("mbxlist").string()}, replay)).max_rss_kib);
      }

      const Measured dir = measure(
          runs, [&] { reset_session(box); }, launcher(), listing, floor);
      // The last floor run has already removed this file; fs::remove accepts that it is missing.
      fs::remove(box.folder / "lijst.sqf");

      const std::string count = with_separators(size);
      // Times come from the runs with the real interpreter, memory from those with the replay
      // script: 8,192 KiB shows as 8.0 MiB.
      rows_.push_back(Row{"mbxlist, " + count + " messages", list.runs, list.program, list.floor,
                          list.program / list.floor, 1.25, own_kib / 1024.0, 16});
      rows_.push_back(Row{"  command dir, " + count + " messages", dir.runs, dir.program, dir.floor,
                          dir.program / dir.floor, std::nullopt, dir.max_rss_kib / 1024.0, 32});
      if (size == 10'000) time_10k = list.program;
      // Ten times the messages may take up to twelve times as long: 40 ms and then 480 ms gives
      // 12.00, just within the goal.
      if (size == 100'000 && time_10k) {
        rows_.push_back(Row{"mbxlist time 100,000 / 10,000", 0, std::nullopt, std::nullopt,
                            list.program / *time_10k, 12, std::nullopt, std::nullopt});
      }
    }
  }

  // A box whose mail store holds messages 1 to 5 of the given size; the
  // request is "1 2 3 4 5".
  void read_case(const std::string& name, std::size_t bytes, int runs, bool floor_in_shell,
                 std::optional<double> ratio_goal, std::optional<double> rss_goal_mib) {
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    // The size is in the folder name, so the small and large cases get separate boxes.
    Box box = make_box(work_, "read-" + std::to_string(bytes));
    std::vector<std::string> files;
    for (std::size_t n = 1; n <= 5; ++n) {
      write_text(box.folder / "mail" / message_name(n),
                 sample_message(bytes, static_cast<unsigned>(n)));
      files.push_back("mail/" + message_name(n));
    }
    const Start mbxread =
        in_session(box, {program("mbxread").string(), "1", "2", "3", "4", "5"}, program("command"));
    Start floor;
    if (floor_in_shell) {
      // Each /bin/true adds the cost of starting one more process to the floor.
      std::string script = "/bin/true; /bin/true; /bin/true; cat";
      for (const std::string& file : files) script += " " + file;
      floor = Start{{"sh", "-c", script + " >temp.txt"}, {}, box.folder};
    } else {
      std::vector<std::string> words{"cat"};
      words.insert(words.end(), files.begin(), files.end());
      // Here cat starts without a shell, and its output file is opened by run's spawn actions,
      // before the waiter starts its clock.
      floor = Start{words, {}, box.folder, box.folder / "temp.txt"};
    }

    fs::remove(box.folder / "temp.txt");
    reset_session(box);
    launch(mbxread);
    // file_size throws if temp.txt is missing; main reports that through its std::exception
    // clause.
    const auto written = fs::file_size(box.folder / "temp.txt");
    // Asks for more than nine tenths of the input: above 4,608 bytes for five messages of 1,024.
    // The prompt here has a hyphen, where the menu of mbxlist has an underscore.
    expect(
        written > 5 * bytes * 9 / 10 && read_text(box.folder / "temp.txt").ends_with("PKT-BX>\r\n"),
        "mbxread did not write the five messages");
    launch(floor);

    const Measured m = measure(
        runs, [&] { reset_session(box); }, launcher(), mbxread, floor);
    rows_.push_back(Row{name, m.runs, m.program, m.floor, m.program / m.floor, ratio_goal,
                        m.max_rss_kib / 1024.0, rss_goal_mib});
    if (floor_in_shell) return;

    // What any reader that keeps its messages until it writes them must do,
    // with no item rules at all: read every file whole, then write them.
    std::vector<std::string> words{own_path().string(), "--read-all-then-write", "temp.txt"};
    // main passes these on to read_all_then_write, which opens them relative to the box folder
    // given in copy.
    words.insert(words.end(), files.begin(), files.end());
    const Start copy{words, {}, box.folder};
    const Measured c = measure(
        runs, [] {}, launcher(), copy, floor);
    rows_.push_back(Row{"  reference: read all, then write", c.runs, c.program, c.floor,
                        c.program / c.floor, std::nullopt, c.max_rss_kib / 1024.0, std::nullopt});
  }

  void read_small() {
    read_case("mbxread, five 1 KiB messages", 1024, runs_for(31), true, 1.25, std::nullopt);
  }

  void read_large() {
    constexpr std::size_t kBytes = 3u << 20;
    // The memory goal is twice the five messages plus 8 MiB: 2 * 5 * 3 + 8 = 38 MiB.
    read_case("mbxread, five 3 MiB messages", kBytes, runs_for(15), false, 2.0,
              (2.0 * 5 * kBytes) / kMiB + 8);
  }

  // Instructions of the item rules per input byte, counted by callgrind in
  // bench::read_items alone.
  void item_rules() {
    std::fprintf(stderr, "bench: item rules under callgrind\n");
    constexpr std::size_t kBytes = 3u << 20;
    const fs::path out = work_ / "callgrind.out";
    // Counting is off at the start and switches on entering and leaving read_items, so start-up
    // and making the input are not counted. valgrind must be in PATH; --no-callgrind skips the
    // group.
    launch(Start{{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                  "--collect-atstart=no", "--toggle-collect=bench::read_items*",
                  program("bench_item_rules").string(), std::to_string(kBytes)},
                 {},
                 work_,
                 work_ / "item_rules.txt"});
    std::optional<double> instructions;
    std::istringstream lines(read_text(out));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("summary:") || line.starts_with("totals:")) {
        // strtod skips blanks and takes the first number after the colon. 37,748,736 instructions
        // over 3,145,728 bytes would be 12 per byte.
        instructions = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        break;
      }
    }
    expect(instructions && *instructions > 0, "callgrind counted nothing in bench::read_items");
    rows_.push_back(Row{"item rules, 3 MiB (instructions/byte)", 1, std::nullopt, std::nullopt,
                        *instructions / kBytes, 12, std::nullopt, std::nullopt});
  }

  fs::path bin_;
  fs::path work_;
  int runs_;
  bool callgrind_;
  std::vector<std::string> only_;
  std::vector<Row> rows_;
};

constexpr const char* kUsage =
    "usage: bench [--bin DIR] [--runs N] [--only GROUP]... [--tmp DIR] [--keep] [--no-callgrind]\n"
    "  --bin DIR       the folder of mbxlist, mbxread, command, dosrun (default: bench's own)\n"
    "  --runs N        runs of every case (default 11 to 31, by case)\n"
    "  --only GROUP    list, read-small, read-large or rules; all of them by default\n"
    "  --tmp DIR       where the temporary folder goes (default $TMPDIR or /tmp)\n"
    "  --keep          leave the temporary folder\n"
    "  --no-callgrind  skip the item-rules measure under valgrind\n";

int main(int argc, char** argv) {
  // Both inner roles are tested before the options, since their remaining words belong to another
  // program or are file names. argv + 4 still ends with argv's null pointer.
  if (argc >= 4 && std::string_view(argv[1]) == "--waiter" && std::string_view(argv[3]) == "--") {
    return waiter(argv[2], argv + 4);
  }
  if (argc >= 3 && std::string_view(argv[1]) == "--read-all-then-write") {
    return read_all_then_write(argv[2], argv + 3);
  }
  fs::path bin;
  fs::path tmp;
  int runs = 0;
  bool keep = false;
  bool callgrind = true;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // An option that needs a value but comes last matches no branch below and ends in the usage
    // text with status 2.
    const bool has_value = i + 1 < argc;
    if (word == "--bin" && has_value) {
      bin = argv[++i];
    } else if (word == "--runs" && has_value) {
      // atoi gives 0 for text that is no number, and 0 means the usual counts.
      runs = std::atoi(argv[++i]);
    } else if (word == "--only" && has_value) {
      only.emplace_back(argv[++i]);
    } else if (word == "--tmp" && has_value) {
      tmp = argv[++i];
    } else if (word == "--keep") {
      keep = true;
    } else if (word == "--no-callgrind") {
      callgrind = false;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (bin.empty()) bin = own_path().parent_path();
  if (tmp.empty()) {
    const char* value = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    tmp = value != nullptr && *value != '\0' ? value : "/tmp";
  }
  std::string folder = (tmp / "pktbx-bench-XXXXXX").string();
  // Replaces the six X's in place with a unique ending and creates the folder, so folder must be
  // writable and holds the real name afterwards.
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "bench: %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  const fs::path work = fs::absolute(folder);
  int status = 0;
  try {
    Bench(fs::absolute(bin), work, runs, callgrind, only).all();
  } catch (const Failure& e) {
    std::fprintf(stderr, "bench: %s\n", e.message.c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    status = 1;
  }
  // Reached after a failure too, because both clauses above only set status.
  if (keep) {
    std::fprintf(stderr, "bench: kept %s\n", work.c_str());
  } else {
    // With an error_code, remove_all does not throw, so trouble in clearing up leaves the exit
    // status as it was.
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return status;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::main(argc, argv); }

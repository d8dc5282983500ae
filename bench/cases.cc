#include "bench/cases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "bench/air.h"
#include "bench/failure.h"
#include "bench/gate.h"
#include "bench/runner.h"
#include "bench/sample_text.h"
#include "bench/text_file.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// The files of a box: the configuration, the host's message directory and
// the mail store.

std::string config_text() {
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
    record[2] = static_cast<char>(r + 1);
    char fields[80];
    std::snprintf(fields, sizeof fields, "QQ%dABC ALLE   261220 Bericht nummer %d over de node",
                  r % 10, r + 1);
    const std::string_view text = fields;
    record.replace(14, std::min<std::size_t>(text.size(), 66), text.substr(0, 66));
    out += record;
  }
  return out;
}

std::string message_name(std::size_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08zu.MES", number);
  return name;
}

// A box below a drive folder: DRIVE/BOX holds pkt_bx.cfg and mail/.
struct Box {
  fs::path drive;
  fs::path folder;  // DRIVE/BOX, which is C:\BOX
  fs::path session;
  std::size_t messages = 0;
};

Box make_box(const fs::path& base, const std::string& name) {
  Box box;
  box.drive = base / name / "drive";
  box.folder = box.drive / "BOX";
  box.session = base / name / "session";
  fs::create_directories(box.folder / "mail");
  write_text(box.folder / "pkt_bx.cfg", config_text());
  return box;
}

// The output file a program and its floor both replace, put back before
// every run of either (untimed) as a new copy of the file as it first stood,
// so that both replace the same kind of file. Each replacing what the other
// wrote would time the other's way of writing it: ext4 gives blocks at once
// to a file truncated and written again (the floor's `>file`), which cost
// mbxread 0.4 to 1.2 ms to remove where its own new file costs 0.1, while
// the floor truncated mbxread's new file, which had no blocks yet, for less
// than its own.
class OldOutput {
 public:
  explicit OldOutput(fs::path file) : file_(std::move(file)), first_(file_.string() + ".first") {
    fs::copy_file(file_, first_, fs::copy_options::overwrite_existing);
  }
  ~OldOutput() {
    std::error_code ignored;
    fs::remove(first_, ignored);
  }
  OldOutput(const OldOutput&) = delete;
  OldOutput& operator=(const OldOutput&) = delete;

  void put_back() const {
    fs::remove(file_);
    fs::copy_file(first_, file_);
  }

 private:
  fs::path file_;
  fs::path first_;
};

// The same name as the host writes it in lower case, as some hosts do.
std::string lower_case(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return name;
}

// Adds message files up to count, each a few hundred bytes.
void grow_mail(Box& box, std::size_t count, std::size_t bytes, bool lower = false) {
  for (std::size_t n = box.messages + 1; n <= count; ++n) {
    const std::string name = message_name(n);
    write_text(box.folder / "mail" / (lower ? lower_case(name) : name),
               sample_message(bytes + n % 200, static_cast<unsigned>(n)));
  }
  box.messages = std::max(box.messages, count);
}

// Growth goals, time at ten times the entries over time at the size before:
// the listing's cost an entry may not grow faster than this.
double list_growth_goal(std::size_t size) {
  return size <= 1'000 ? 3.0 : size <= 10'000 ? 6.0 : 12.0;
}
double dir_growth_goal(std::size_t size) {
  return size <= 1'000 ? 4.0 : size <= 10'000 ? 8.0 : 12.0;
}
// Ten times the bytes of each message: the reader's cost a byte may not grow.
constexpr double kReadGrowthGoal = 4.0;

class Cases {
 public:
  explicit Cases(const Choice& choice)
      : bin_(choice.bin),
        work_(choice.work),
        runs_(choice.runs),
        callgrind_(choice.callgrind),
        large_(choice.large),
        only_(choice.only) {}

  std::vector<Row> all() {
    if (wanted("list")) lists();
    if (wanted("read-small")) read_small();
    if (wanted("users")) users();
    if (wanted("gate")) gate();
    if (wanted("air")) {
      for (Row& row : air_rows(bin_, work_, runs_for(3))) rows_.push_back(std::move(row));
    }
    if (wanted("read-large")) read_large();
    // Before the cases that make and remove a gigabyte and hundreds of
    // thousands of files: the file system is still busy freeing them for a
    // while, and mbxstore's flushes would wait for it.
    if (wanted("dosrun")) dosrun();
    if (wanted("store")) store();
    if (wanted("store")) store_import_refusals();
    if (wanted("store")) store_boxes_apart();
    if (wanted("store")) store_import_growth();
    if (wanted("read-huge")) read_huge();
    if (callgrind_ && wanted("rules")) item_rules();
    if (wanted("lookup")) lookup();
    if (large_ && wanted("large")) large_listing();
    return std::move(rows_);
  }

 private:
  bool wanted(std::string_view group) const {
    return only_.empty() || std::find(only_.begin(), only_.end(), group) != only_.end();
  }

  fs::path program(const char* name) const { return bin_ / name; }

  Sample launch(Start start) const {
    start.errors = work_ / "stderr.txt";
    return run(start);
  }
  std::function<Sample(const Start&)> launcher() const {
    return [this](const Start& start) { return launch(start); };
  }

  // The session as a host prepares it: drive C on the box's drive folder,
  // its current directory C:\BOX.
  void reset_session(const Box& box) {
    launch(Start{{program("dosrun").string(), "--session", box.session.string(), "--drive",
                  "C=" + box.drive.string(), "--cd", "C:\\BOX"},
                 {},
                 box.folder});
  }

  Start in_session(const Box& box, std::vector<std::string> words, const fs::path& comspec) const {
    return Start{std::move(words),
                 {"PKTBX_SESSION=" + box.session.string(), "COMSPEC=" + comspec.string()},
                 box.folder};
  }

  // The floors' own program with its steps (bench/floor.cc), in folder.
  Start least(std::vector<std::string> steps, const fs::path& folder) const {
    steps.insert(steps.begin(), program("bench_floor").string());
    return Start{std::move(steps), {}, folder};
  }

  // The session's state as the programs must use it: read by each program
  // at its start and again after each child it ran, and written by each
  // that changed it (mbxlist and mbxread before their child and at their
  // end, the interpreter after its cd\). Read from the session; written as
  // the least system calls write it at once, as a session's state must be:
  // a ready copy written into a new file and renamed over one of the
  // state's size, beside the session, not in it.
  std::vector<std::string> session_work(const Box& box, int reads, int writes) const {
    const fs::path state = box.session / "state";
    const fs::path ready = box.session.parent_path() / "ready.state";
    const fs::path written = box.session.parent_path() / "written.state";
    if (!fs::exists(ready)) fs::copy_file(state, ready);
    if (!fs::exists(written)) fs::copy_file(ready, written);
    std::vector<std::string> steps;
    for (int i = 0; i < reads; ++i) steps.insert(steps.end(), {"read", state.string(), ";"});
    for (int i = 0; i < writes; ++i) {
      steps.insert(steps.end(), {"replace", written.string(), ready.string(), ";"});
    }
    return steps;
  }

  static void expect(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
  }

  int runs_for(int usual) const { return runs_ > 0 ? runs_ : usual; }

  void lists() {
    Box box = make_box(work_, "list");
    write_text(box.folder / "pkthost.dms", host_directory_text());
    // mbxlist lists the mail store into a file, reads the host directory,
    // replaces the menu and removes the listing; the interpreter alone
    // replaces its listing.
    // The least: two static starts (mbxlist's and the interpreter's), one
    // fstatat an entry written as a line, the listing read back and
    // removed, the host directory copied over the old menu.
    reset_session(box);
    // Read by mbxlist, again after its listing, and by the interpreter.
    std::vector<std::string> steps = session_work(box, 3, 2);
    steps.insert(steps.end(), {"start", "list", "mail", "lijst.sqf", ";", "read", "lijst.sqf", ";",
                               "remove", "lijst.sqf", ";", "copy", "pkthost.txt", "pkthost.dms"});
    const Start floor = least(steps, box.folder);
    const Start shell_floor{
        {"sh", "-c", "ls -l mail >lijst.sqf; rm lijst.sqf; exec cat pkthost.dms >pkthost.txt"},
        {},
        box.folder};
    const Start dir_floor = least({"list", "mail", "lijst.sqf"}, box.folder);
    std::optional<double> list_before;
    std::optional<double> dir_before;
    std::size_t size_before = 0;
    for (const std::size_t size : {100, 1'000, 10'000, 100'000}) {
      std::fprintf(stderr, "bench: mbxlist with %s messages\n", with_separators(size).c_str());
      grow_mail(box, size, 250);
      const int runs = runs_for(size >= 100'000 ? 11 : size >= 10'000 ? 15 : 31);
      const Start mbxlist = in_session(box, {program("mbxlist").string()}, program("command"));
      const Start listing =
          in_session(box, {program("command").string(), "/C dir mail\\*.mes /on>lijst.sqf"},
                     program("command"));

      // One untimed round first: it fills the host's caches and shows that
      // the programs do their work.
      fs::remove(box.folder / "pkthost.txt");
      reset_session(box);
      launch(mbxlist);
      const std::string menu = read_text(box.folder / "pkthost.txt");
      expect(menu.ends_with("PKT_BX>\r\n") && menu.find("QQ9ABC") != std::string::npos,
             "mbxlist wrote no menu file");
      expect(!fs::exists(box.folder / "lijst.sqf"), "mbxlist left its listing file");
      launch(floor);
      launch(shell_floor);

      MeasuredFloors list;
      {
        const OldOutput menu(box.folder / "pkthost.txt");
        list = measure_floors(
            runs,
            [&] {
              reset_session(box);
              menu.put_back();
            },
            launcher(), mbxlist, {{floor}, {shell_floor}}, [&] { menu.put_back(); });
      }

      // mbxlist's own memory, without the interpreter's: an interpreter that
      // hands back the listing the real one wrote.
      reset_session(box);
      launch(listing);
      const std::string listed = read_text(box.folder / "lijst.sqf");
      expect(listed.find(" file(s)") != std::string::npos, "the interpreter listed nothing");
      const fs::path replay = work_ / "list" / "replay";
      write_text(work_ / "list" / "listing.sqf", listed);
      write_text(replay, "#!/bin/sh\nexec cat '" + (work_ / "list" / "listing.sqf").string() +
                             "' >lijst.sqf\n");
      fs::permissions(replay, fs::perms::owner_all);
      long own_kib = 0;
      for (int i = 0; i < 3; ++i) {
        reset_session(box);
        own_kib = std::max(
            own_kib, launch(in_session(box, {program("mbxlist").string()}, replay)).max_rss_kib);
      }

      const Measured dir =
          measure(runs, [&] { reset_session(box); }, launcher(), listing, {dir_floor});
      fs::remove(box.folder / "lijst.sqf");

      const std::string count = with_separators(size);
      rows_.push_back(Row{"mbxlist, " + count + " messages", list.runs, list.program,
                          list.floors[0], list.program / list.floors[0], 1.15, own_kib / 1024.0,
                          16});
      rows_.push_back(Row{"  reference: the shell's floor", list.runs, list.program, list.floors[1],
                          list.program / list.floors[1], std::nullopt, std::nullopt, std::nullopt});
      rows_.push_back(Row{"  command dir, " + count + " messages", dir.runs, dir.program, dir.floor,
                          dir.program / dir.floor, std::nullopt, dir.max_rss_kib / 1024.0, 32});
      if (list_before) {
        const std::string growth =
            " time " + count + " / " + with_separators(size_before) + " messages";
        rows_.push_back(Row{"mbxlist" + growth, 0, std::nullopt, std::nullopt,
                            list.program / *list_before, list_growth_goal(size), std::nullopt,
                            std::nullopt});
        rows_.push_back(Row{"  command dir" + growth, 0, std::nullopt, std::nullopt,
                            dir.program / *dir_before, dir_growth_goal(size), std::nullopt,
                            std::nullopt});
      }
      list_before = list.program;
      dir_before = dir.program;
      size_before = size;
    }
  }

  // A box whose mail store holds messages 1 to 5 of the given size, for the
  // request "1 2 3 4 5"; returns their files as named from the box folder.
  std::vector<std::string> add_five_messages(const Box& box, std::size_t bytes) const {
    std::vector<std::string> files;
    for (std::size_t n = 1; n <= 5; ++n) {
      write_text(box.folder / "mail" / message_name(n),
                 sample_message(bytes, static_cast<unsigned>(n)));
      files.push_back("mail/" + message_name(n));
    }
    return files;
  }

  static void expect_five_read(const Box& box, std::size_t bytes) {
    const fs::path output = box.folder / "temp.txt";
    expect(fs::file_size(output) > 5 * bytes * 9 / 10 && read_tail(output, 9) == "PKT-BX>\r\n",
           "mbxread did not write the five messages");
  }

  // mbxread of messages 1 to 5 of the given size against its floor, which
  // replaces the temp.txt the run before left, as mbxread must: the shell's
  // redirection truncates it inside the clock. With interpreter_starts, the
  // floor also starts /bin/true once for each start of the interpreter.
  struct ReadCase {
    std::string name;
    std::size_t bytes = 0;
    int runs = 0;
    bool interpreter_starts = false;
    // Add the rows of reading all, then writing, and of the copy alone
    // without the interpreter's starts.
    bool reference = false;
    std::optional<double> ratio_goal;
    std::optional<double> rss_goal_mib;
    // The least share of the page cache's write rate.
    std::optional<double> rate_goal = std::nullopt;
  };

  // The shell's floor of before: three dynamic /bin/true and cat.
  static Start copy_floor(const Box& box, const std::vector<std::string>& files,
                          bool interpreter_starts) {
    std::string script = interpreter_starts ? "/bin/true; /bin/true; /bin/true; " : "";
    script += "exec cat";
    for (const std::string& file : files) script += " " + file;
    return Start{{"sh", "-c", script + " >temp.txt"}, {}, box.folder};
  }

  // The least: a static start for mbxread and one for each of its three of
  // the interpreter, and the messages copied over the old temp.txt; or the
  // copy alone in one start.
  Start least_copy(const Box& box, const std::vector<std::string>& files,
                   bool interpreter_starts) const {
    std::vector<std::string> steps;
    if (interpreter_starts) {
      // Read by mbxread and again after each of its three children, and
      // by each of them.
      steps = session_work(box, 7, 2);
      for (int i = 0; i < 3; ++i) steps.insert(steps.end(), {"start", "true", ";"});
    }
    steps.insert(steps.end(), {"copy", "temp.txt"});
    steps.insert(steps.end(), files.begin(), files.end());
    return least(steps, box.folder);
  }

  // Returns mbxread's median.
  double read_case(const ReadCase& c) {
    std::fprintf(stderr, "bench: %s\n", c.name.c_str());
    const fs::path base = work_ / ("read-" + std::to_string(c.bytes));
    Box box = make_box(work_, base.filename().string());
    const std::vector<std::string> files = add_five_messages(box, c.bytes);
    reset_session(box);
    const Start mbxread =
        in_session(box, {program("mbxread").string(), "1", "2", "3", "4", "5"}, program("command"));
    const Start floor = least_copy(box, files, c.interpreter_starts);
    const Start shell_floor = copy_floor(box, files, c.interpreter_starts);
    const Start copy_alone = least_copy(box, files, false);

    fs::remove(box.folder / "temp.txt");
    reset_session(box);
    launch(mbxread);
    expect_five_read(box, c.bytes);
    const std::uintmax_t written = fs::file_size(box.folder / "temp.txt");
    launch(floor);
    launch(shell_floor);

    // Five messages of 100 MiB are not copied again before every run.
    std::optional<OldOutput> output;
    if (c.bytes <= (std::size_t{3} << 20)) output.emplace(box.folder / "temp.txt");
    const auto before_floor = [&] {
      if (output) output->put_back();
    };
    const auto before_mbxread = [&] {
      reset_session(box);
      before_floor();
    };
    std::vector<std::vector<Start>> floors{{floor}};
    if (c.interpreter_starts) floors.push_back({shell_floor});
    if (c.rate_goal) floors.push_back({copy_alone});
    const MeasuredFloors m =
        measure_floors(c.runs, before_mbxread, launcher(), mbxread, floors, before_floor);
    rows_.push_back(Row{c.name, m.runs, m.program, m.floors[0], m.program / m.floors[0],
                        c.ratio_goal, m.max_rss_kib / 1024.0, c.rss_goal_mib});
    if (c.interpreter_starts) {
      rows_.push_back(Row{"  reference: the shell's floor", m.runs, m.program, m.floors[1],
                          m.program / m.floors[1], std::nullopt, std::nullopt, std::nullopt});
    }
    if (c.rate_goal) {
      // Bytes a second written, mbxread's over the least floor's, whose
      // copy writes into the page cache as fast as the kernel does here;
      // and, without a goal, over the copy's alone in one start, which
      // leaves out the starts mbxread must make.
      const auto rate_over = [&](double floor) {
        return (static_cast<double>(written) / m.program) /
               (static_cast<double>(5 * c.bytes) / floor);
      };
      rows_.push_back(Row{"  write rate over the least floor's", m.runs, m.program, m.floors[0],
                          rate_over(m.floors[0]), *c.rate_goal, std::nullopt, std::nullopt, true});
      rows_.push_back(Row{"  reference: over the copy alone", m.runs, m.program, m.floors.back(),
                          rate_over(m.floors.back()), std::nullopt, std::nullopt, std::nullopt,
                          true});
    }
    if (c.reference) {
      // What any reader that keeps its messages until it writes them must
      // do, with no item rules at all: read every file whole, then write
      // them.
      std::vector<std::string> words{own_path().string(), "--read-all-then-write", "temp.txt"};
      words.insert(words.end(), files.begin(), files.end());
      const Start copy{words, {}, box.folder};
      const Measured r = measure(c.runs, before_floor, launcher(), copy, {floor}, before_floor);
      rows_.push_back(Row{"  reference: read all, then write", r.runs, r.program, r.floor,
                          r.program / r.floor, std::nullopt, r.max_rss_kib / 1024.0, std::nullopt});
      const Measured a = measure(c.runs, before_mbxread, launcher(), mbxread,
                                 {copy_floor(box, files, false)}, before_floor);
      rows_.push_back(Row{"  reference: against cat alone", a.runs, a.program, a.floor,
                          a.program / a.floor, std::nullopt, a.max_rss_kib / 1024.0, std::nullopt});
    }
    return m.program;
  }

  void read_small() {
    read_case(ReadCase{"mbxread, five 1 KiB messages", 1024, runs_for(31), true, false, 1.15,
                       std::nullopt});
  }

  // Users of one box at once, each in a session of their own and each
  // reading the same five messages a number of times in a row, against the
  // same runs one after another. The drive lock lets one run at a time work
  // in the box, so together they cannot take less than in turn; the ratio
  // shows what waiting for the lock costs beyond that.
  void users() {
    constexpr int kUsers = 8;
    constexpr int kRounds = 20;
    constexpr std::size_t kBytes = 1024;
    const std::string name =
        "mbxread x " + std::to_string(kRounds) + ", " + std::to_string(kUsers) + " users at once";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    const Box box = make_box(work_, "users");
    add_five_messages(box, kBytes);
    std::vector<Start> workers;
    std::vector<std::string> first;
    for (int u = 1; u <= kUsers; ++u) {
      const fs::path folder = work_ / "users" / ("user-" + std::to_string(u));
      fs::create_directories(folder);
      std::vector<std::string> read{program("dosrun").string(), "--session",
                                    (folder / "session").string()};
      read.insert(read.end(), {"--drive", "C=" + box.drive.string(), "--cd", "C:\\BOX"});
      read.insert(read.end(), {"mbxread", "1", "2", "3", "4", "5"});
      if (first.empty()) first = read;
      std::vector<std::string> words{own_path().string(), "--repeat", std::to_string(kRounds),
                                     "--"};
      words.insert(words.end(), read.begin(), read.end());
      workers.push_back(Start{words, {}, box.folder, "/dev/null", folder / "stderr.txt"});
    }

    // What one run alone writes; the runs together must leave the same.
    launch(Start{first, {}, box.folder});
    expect_five_read(box, kBytes);
    const std::string alone = read_text(box.folder / "temp.txt");
    const auto check = [&] {
      expect(read_text(box.folder / "temp.txt") == alone,
             "the users at once left another temp.txt than one run alone");
    };
    // Untimed: makes every session and shows that all of them work at once.
    run_together(workers);
    check();

    const Measured m = measure_together(runs_for(7), check, workers);
    rows_.push_back(Row{name, m.runs, m.program, m.floor, m.program / m.floor, 1.2, std::nullopt,
                        std::nullopt});
  }

  // One user's exchange with mbxgate (the menu, a read of two messages,
  // bye), started for the connection as inetd or ax25d starts it, against
  // the same programs run through dosrun and their files sent; then 32
  // users at once through `mbxgate --listen`, against the same exchanges
  // one after another.
  void gate() {
    constexpr std::size_t kBytes = 1024;
    const std::string name = "mbxgate, one exchange";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    const fs::path base = work_ / "gate";
    const Box box = make_box(work_, "gate");
    write_text(box.folder / "pkthost.dms", host_directory_text());
    add_five_messages(box, kBytes);
    const fs::path typed = base / "typed.txt";
    write_text(typed, "//lees 1 2\r//bye\r");
    const fs::path said = base / "said.txt";
    const std::vector<std::string> box_options{
        "--drive", "C=" + box.drive.string(),    "--cd",    "C:\\BOX",
        "--log",   (base / "gate.log").string(), "--state", base.string()};
    std::vector<std::string> words{program("mbxgate").string(), "--call", "QQ1ABC"};
    words.insert(words.end(), box_options.begin(), box_options.end());
    Start exchange{words, {}, box.folder, said};
    exchange.input = typed;
    const std::string dosrun = "'" + program("dosrun").string() + "' --session '" +
                               box.session.string() + "' --drive 'C=" + box.drive.string() +
                               "' --cd 'C:\\BOX'";
    const Start shell_floor{
        {"sh", "-c",
         "exec >'" + (base / "floor.txt").string() + "'; " + dosrun +
             " mbxlist && cat pkthost.txt && " + dosrun + " mbxread 1 2 && exec cat temp.txt"},
        {},
        box.folder};

    fs::remove(box.folder / "pkthost.txt");
    fs::remove(box.folder / "temp.txt");
    launch(exchange);
    const std::string menu = read_text(box.folder / "pkthost.txt");
    expect(menu.ends_with("PKT_BX>\r\n"), "the gate's mbxlist wrote no menu file");
    expect(read_text(said) == "Welkom QQ1ABC bij de PKT_BX mailbox.\r\n" + menu +
                                  read_text(box.folder / "temp.txt") + "Tot ziens QQ1ABC, 73!\r\n",
           "mbxgate did not send the greeting, the menu, the two messages and the farewell");
    launch(shell_floor);
    expect(read_text(base / "floor.txt") == menu + read_text(box.folder / "temp.txt"),
           "the floor did not write the menu and the two messages");
    // The least: the same programs started directly, one after the other,
    // each in the session made ready (as the gate writes it before each
    // run, here a copy of it), and their files sent.
    const fs::path state = box.session / "state";
    const fs::path ready = base / "ready.state";
    const std::vector<std::string> put_ready{"copy", state.string(), ready.string(), ";"};
    std::vector<std::string> steps = put_ready;
    steps.insert(steps.end(),
                 {"run", program("mbxlist").string(), ";", "send", "pkthost.txt", ";"});
    steps.insert(steps.end(), put_ready.begin(), put_ready.end());
    steps.insert(steps.end(),
                 {"run", program("mbxread").string(), "1", "2", ";", "send", "temp.txt"});
    Start floor = least(steps, box.folder);
    floor.environment = in_session(box, {}, program("command")).environment;
    floor.output = base / "least.txt";
    reset_session(box);
    fs::copy_file(state, ready, fs::copy_options::overwrite_existing);
    launch(floor);
    // The same host directory as a new file before every exchange: the
    // gate then has no menu to send without a run, and runs mbxlist as the
    // floor does (the menu kept has rows of its own below).
    const OldOutput host_directory(box.folder / "pkthost.dms");
    expect(read_text(floor.output) == read_text(base / "floor.txt"),
           "the least floor did not send the menu and the two messages");
    const MeasuredFloors one = measure_floors(runs_for(31), [&] { host_directory.put_back(); },
                                              launcher(), exchange, {{floor}, {shell_floor}});
    rows_.push_back(Row{name, one.runs, one.program, one.floors[0], one.program / one.floors[0],
                        1.15, one.max_rss_kib / 1024.0, std::nullopt});
    rows_.push_back(Row{"  reference: through dosrun", one.runs, one.program, one.floors[1],
                        one.program / one.floors[1], std::nullopt, std::nullopt, std::nullopt});
    gate_users(box, box_options);
    menu_users(box_options);
    read_users(box_options);
  }

  // Users who each read a message through one `mbxgate --listen`, their
  // requests sent a millisecond apart: each one's wait from its sending to
  // the first byte of its answer, over the time of the runs up to and with
  // its own (its place in the order of sending times the median wait of a
  // read alone), the median of the rounds for each place, and the largest
  // of the places. Served in the order they asked, no user waits longer
  // than the runs ahead of it: each place stays at or below 1 (a user's own
  // request goes out a little after those ahead of it), and 1.2 leaves room
  // for the first places, whose wait is one or two runs and so varies as a
  // run does (one in four alone takes 1.25 times the median here), which
  // the median of the rounds tames. Served in any order, the first users
  // may wait for many of the others' runs.
  void read_users(const std::vector<std::string>& box_options) {
    constexpr int kMost = 128;
    constexpr auto kApart = std::chrono::milliseconds(1);
    std::fprintf(stderr, "bench: mbxgate, reads of %d users at once\n", kMost);
    const fs::path base = work_ / "gate" / "readers";
    fs::create_directories(base);
    // Room for a round's connections that are still closing when the next
    // round comes.
    std::vector<std::string> options{"--call-line", "--max-connections", std::to_string(2 * kMost)};
    options.insert(options.end(), box_options.begin(), box_options.end());
    const GateListener listener(program("mbxgate"), options, base / "listener.txt");
    std::vector<std::string> calls;
    std::vector<std::string> requests;
    for (int u = 0; u < kMost; ++u) {
      calls.push_back(std::string("QQ2") + static_cast<char>('A' + u / 26) +
                      static_cast<char>('A' + u % 26));
      // The box holds messages 1 to 64.
      requests.push_back("//lees " + std::to_string(u % 64 + 1));
    }
    const std::string menu_end = "PKT_BX>\r\n";
    const std::string answer_end = "PKT-BX>\r\n";
    const int rounds = runs_for(7);
    std::vector<double> alone;
    for (int r = 0; r < 2 * rounds + 1; ++r) {
      alone.push_back(read_together(listener.port(), {calls.front()}, {requests.front()}, menu_end,
                                    answer_end, kApart)
                          .front());
    }
    const double run = median(alone);
    std::vector<std::vector<double>> ratios(calls.size());
    for (int r = 0; r < rounds; ++r) {
      const std::vector<double> waits =
          read_together(listener.port(), calls, requests, menu_end, answer_end, kApart);
      for (std::size_t place = 1; place <= waits.size(); ++place) {
        ratios[place - 1].push_back(waits[place - 1] / (static_cast<double>(place) * run));
      }
    }
    double worst = 0;
    for (const std::vector<double>& of_place : ratios) worst = std::max(worst, median(of_place));
    rows_.push_back(Row{"mbxgate reads, 128 users, wait / runs ahead", rounds, run, std::nullopt,
                        worst, 1.2, std::nullopt, std::nullopt});
  }

  // Users who ask only for the menu of an unchanged box, all at once
  // through `mbxgate --listen`: each one's wait from sending to the first
  // byte of the menu, and the wall time of 12 and of 120 users at once.
  void menu_users(const std::vector<std::string>& box_options) {
    constexpr int kMost = 128;
    std::fprintf(stderr, "bench: mbxgate, the menu for up to %d users at once\n", kMost);
    const fs::path base = work_ / "gate" / "menu";
    fs::create_directories(base);
    std::vector<std::string> options{"--call-line", "--max-connections", std::to_string(kMost)};
    options.insert(options.end(), box_options.begin(), box_options.end());
    const GateListener listener(program("mbxgate"), options, base / "listener.txt");
    const auto users_of = [&](int count) {
      std::vector<Start> users;
      for (int u = 0; u < count; ++u) {
        const std::string call =
            std::string("QQ1") + static_cast<char>('A' + u / 26) + static_cast<char>('A' + u % 26);
        const fs::path folder = base / (std::to_string(count) + "-" + call);
        fs::create_directories(folder);
        write_text(folder / "typed.txt", call + "\r//bye\r");
        Start user{{own_path().string(), "--client", std::to_string(listener.port()),
                    (folder / "waited.txt").string()},
                   {},
                   folder,
                   folder / "said.txt",
                   folder / "errors.txt"};
        user.input = folder / "typed.txt";
        users.push_back(user);
      }
      return users;
    };
    const std::vector<Start> many = users_of(kMost);
    // The first menu is a run; after it, nothing changes.
    run_in_turn({many.front()});
    const std::string alone = read_text(many.front().output);
    expect(alone.find("PKT_BX>\r\n") != std::string::npos, "the gate sent no menu");
    const std::size_t greeting_end = alone.find("\r\n") + 2;
    const std::string menu = alone.substr(greeting_end, alone.rfind("Tot ziens ") - greeting_end);
    const auto check = [&](const std::vector<Start>& users) {
      for (const Start& user : users) {
        const std::string folder = user.folder.filename().string();
        const std::string call = folder.substr(folder.find('-') + 1);
        expect(read_text(user.output) == "Welkom " + call + " bij de PKT_BX mailbox.\r\n" + menu +
                                             "Tot ziens " + call + ", 73!\r\n",
               "a user among many at once was not sent the menu one user alone is sent");
      }
    };
    std::vector<double> waits;
    const int rounds = runs_for(7);
    for (int r = 0; r < rounds; ++r) {
      run_together(many);
      check(many);
      for (const Start& user : many) {
        waits.push_back(
            std::strtod(read_text(user.errors.parent_path() / "waited.txt").c_str(), nullptr));
      }
    }
    std::sort(waits.begin(), waits.end());
    expect(waits.front() >= 0, "a user among many at once was sent no menu");
    const double p99 = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    rows_.push_back(Row{"mbxgate menu, 128 users, 99th % (ms)", rounds, std::nullopt, std::nullopt,
                        p99 * 1e3, 50, std::nullopt, std::nullopt});

    const std::vector<Start> few = users_of(12);
    const std::vector<Start> ten_times = users_of(120);
    std::vector<double> few_times;
    std::vector<double> many_times;
    for (int r = 0; r < rounds; ++r) {
      few_times.push_back(run_together(few));
      many_times.push_back(run_together(ten_times));
    }
    check(few);
    check(ten_times);
    rows_.push_back(Row{"mbxgate menu time 120 / 12 users", rounds, median(many_times),
                        median(few_times), median(many_times) / median(few_times), 12, std::nullopt,
                        std::nullopt});
  }

  void gate_users(const Box& box, const std::vector<std::string>& box_options) {
    constexpr int kUsers = 32;
    constexpr std::size_t kBytes = 1024;
    const std::string name = "mbxgate x " + std::to_string(kUsers) + " users at once";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    const fs::path base = work_ / "gate" / "users";
    fs::create_directories(base);
    for (std::size_t n = 6; n <= 2 * kUsers; ++n) {
      // Whole lines: a text cut just after a comma ends in an empty item,
      // which mbxread refuses.
      std::string text = sample_message(kBytes, static_cast<unsigned>(n));
      text.resize(text.rfind("\r\n") + 2);
      write_text(box.folder / "mail" / message_name(n), text);
    }
    std::vector<std::string> options{"--call-line", "--max-connections", std::to_string(kUsers)};
    options.insert(options.end(), box_options.begin(), box_options.end());
    const GateListener listener(program("mbxgate"), options, base / "listener.txt");
    std::vector<Start> users;
    for (int u = 0; u < kUsers; ++u) {
      const std::string call = "QQ" + std::to_string(u) + "AB";
      // A folder each, for the waiter's result beside the errors.
      const fs::path folder = base / call;
      fs::create_directories(folder);
      const fs::path typed = folder / "typed.txt";
      write_text(typed, call + "\r//lees " + std::to_string(2 * u + 1) + " " +
                            std::to_string(2 * u + 2) + "\r//bye\r");
      Start user{{own_path().string(), "--client", std::to_string(listener.port())},
                 {},
                 folder,
                 folder / "said.txt",
                 folder / "errors.txt"};
      user.input = typed;
      users.push_back(user);
    }

    // What each user is told alone; together they must be told the same.
    run_in_turn(users);
    std::vector<std::string> alone;
    for (int u = 0; u < kUsers; ++u) {
      const std::string call = "QQ" + std::to_string(u) + "AB";
      alone.push_back(read_text(users[static_cast<std::size_t>(u)].output));
      expect(alone.back().starts_with("Welkom " + call + " bij de PKT_BX mailbox.\r\n") &&
                 alone.back().find("PKT-BX>\r\n") != std::string::npos &&
                 alone.back().ends_with("Tot ziens " + call + ", 73!\r\n"),
             "the gate did not give " + call + " the menu and two messages");
    }
    const auto check = [&] {
      for (std::size_t u = 0; u < users.size(); ++u) {
        expect(read_text(users[u].output) == alone[u],
               "a user of the gate among 32 at once was told another thing than alone");
      }
    };
    const Measured m = measure_together(runs_for(7), check, users);
    rows_.push_back(Row{name, m.runs, m.program, m.floor, m.program / m.floor, 1.3, std::nullopt,
                        std::nullopt});
  }

  void read_large() {
    constexpr std::size_t kBytes = 3u << 20;
    const double tenth = read_case(ReadCase{"mbxread, five 300 KiB messages", kBytes / 10,
                                            runs_for(15), true, false, std::nullopt, std::nullopt});
    const double whole = read_case(ReadCase{"mbxread, five 3 MiB messages", kBytes, runs_for(15),
                                            true, true, 1.15, (2.0 * 5 * kBytes) / kMiB + 8, 0.87});
    rows_.push_back(Row{"mbxread time 3 MiB / 300 KiB", 0, std::nullopt, std::nullopt,
                        whole / tenth, kReadGrowthGoal, std::nullopt, std::nullopt});
  }

  // Five messages of 100 MiB: 500 MiB of box and as much output, on the
  // disk of the temporary folder, removed once measured.
  void read_huge() {
    constexpr std::size_t kBytes = std::size_t{100} << 20;
    const fs::space_info space = fs::space(work_);
    if (space.available < 3 * 5 * kBytes) {
      std::fprintf(stderr, "bench: skipping five 100 MiB messages: %s MiB free in %s\n",
                   with_separators(space.available >> 20).c_str(), work_.c_str());
      return;
    }
    read_case(ReadCase{"mbxread, five 100 MiB messages", kBytes, runs_for(3), false, false,
                       std::nullopt, 4});
    fs::remove_all(work_ / ("read-" + std::to_string(kBytes)));
  }

  // Instructions of the item rules per input byte, counted by callgrind in
  // bench::read_items alone, on each shape of text.
  void item_rules() {
    constexpr std::size_t kBytes = 3u << 20;
    const std::pair<const char*, const char*> shapes[] = {{"text", "the bench's text"},
                                                          {"no-commas", "no commas"},
                                                          {"commas-58", "58-char lines, commas"},
                                                          {"commas-28", "28-char lines, commas"},
                                                          {"quoted", "long quoted items"}};
    for (const auto& [shape, title] : shapes) {
      std::fprintf(stderr, "bench: item rules under callgrind, %s\n", title);
      const fs::path out = work_ / "callgrind.out";
      launch(Start{{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                    "--collect-atstart=no", "--toggle-collect=bench::read_items*",
                    program("bench_item_rules").string(), std::to_string(kBytes), shape},
                   {},
                   work_,
                   work_ / "item_rules.txt"});
      std::optional<double> instructions;
      std::istringstream lines(read_text(out));
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("summary:") || line.starts_with("totals:")) {
          instructions = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
          break;
        }
      }
      expect(instructions && *instructions > 0, "callgrind counted nothing in bench::read_items");
      rows_.push_back(Row{std::string("item rules, ") + title + " (instr/B)", 1, std::nullopt,
                          std::nullopt, *instructions / kBytes, 3, std::nullopt, std::nullopt});
    }
  }

  // mbxread of five messages in a mail folder of 100,000 names written in
  // lower case, against the same in a folder of upper-case names: an open
  // that misses the exact spelling must not cost a look through the folder.
  void lookup() {
    constexpr std::size_t kEntries = 100'000;
    constexpr std::size_t kBytes = 1024;
    const std::string name = "mbxread, 100,000 lower-case names";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    Box upper = make_box(work_, "lookup-upper");
    Box lower = make_box(work_, "lookup-lower");
    add_five_messages(upper, kBytes);
    for (std::size_t n = 1; n <= 5; ++n) {
      write_text(lower.folder / "mail" / lower_case(message_name(n)),
                 sample_message(kBytes, static_cast<unsigned>(n)));
    }
    upper.messages = lower.messages = 5;
    grow_mail(upper, kEntries, 250);
    grow_mail(lower, kEntries, 250, true);
    const auto read = [&](const Box& box) {
      return in_session(box, {program("mbxread").string(), "1", "2", "3", "4", "5"},
                        program("command"));
    };
    for (const Box* box : {&upper, &lower}) {
      fs::remove(box->folder / "temp.txt");
      reset_session(*box);
      launch(read(*box));
      expect_five_read(*box, kBytes);
    }
    const Measured m = measure(runs_for(31),
                               [&] {
                                 reset_session(upper);
                                 reset_session(lower);
                               },
                               launcher(), read(lower), {read(upper)});
    rows_.push_back(Row{name, m.runs, m.program, m.floor, m.program / m.floor, 1.25,
                        m.max_rss_kib / 1024.0, std::nullopt});
    fs::remove_all(work_ / "lookup-upper");
    fs::remove_all(work_ / "lookup-lower");
  }

  // dosrun asked for the session as it already is: nothing to change; and
  // the interpreter's `/C cd\` from C:\BOX. Each against one static start.
  void dosrun() {
    const std::string name = "dosrun, nothing to change";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    const Box box = make_box(work_, "dosrun");
    reset_session(box);
    const Start same{{program("dosrun").string(), "--session", box.session.string(), "--drive",
                      "C=" + box.drive.string(), "--cd", "C:\\BOX"},
                     {},
                     box.folder};
    std::vector<std::string> same_steps = session_work(box, 1, 0);
    same_steps.push_back("true");
    const Start floor = least(same_steps, box.folder);
    const Start shell_floor{{"sh", "-c", "/bin/true"}, {}, box.folder};
    launch(floor);
    launch(shell_floor);
    const MeasuredFloors m =
        measure_floors(runs_for(31), [] {}, launcher(), same, {{floor}, {shell_floor}});
    rows_.push_back(Row{name, m.runs, m.program, m.floors[0], m.program / m.floors[0], 1.10,
                        m.max_rss_kib / 1024.0, std::nullopt});
    rows_.push_back(Row{"  reference: the shell's floor", m.runs, m.program, m.floors[1],
                        m.program / m.floors[1], std::nullopt, std::nullopt, std::nullopt});

    const std::string cd_name = "command /C cd\\";
    std::fprintf(stderr, "bench: %s\n", cd_name.c_str());
    const Start cd = in_session(box, {program("command").string(), "/C cd\\"}, program("command"));
    std::vector<std::string> cd_steps = session_work(box, 1, 1);
    cd_steps.push_back("true");
    const Start cd_floor = least(cd_steps, box.folder);
    reset_session(box);
    launch(cd);
    launch(cd_floor);
    const Measured c =
        measure(runs_for(31), [&] { reset_session(box); }, launcher(), cd, {cd_floor});
    rows_.push_back(Row{cd_name, c.runs, c.program, c.floor, c.program / c.floor, 1.10,
                        c.max_rss_kib / 1024.0, std::nullopt});
  }

  // A box `name` that mbxstore made with `adds` adds of a 1 KiB body, the
  // add itself and the box's check, which must find it clean.
  struct AddedBox {
    Box box;
    Start add;
    Start check;
  };
  AddedBox added_box(const std::string& name, int adds) {
    const Box box = make_box(work_, name);
    const fs::path body = work_ / name / "body.txt";
    write_text(body, sample_message(1024));
    Start add{{program("mbxstore").string(), "--box", box.folder.string(), "add", "--from",
               "QQ1ABC", "--to", "ALLE", "--subject", "Meting van de mailbox"},
              {},
              box.folder};
    add.input = body;
    for (int i = 0; i < adds; ++i) launch(add);
    Start check{
        {program("mbxstore").string(), "--box", box.folder.string(), "check"}, {}, box.folder};
    launch(check);
    return {box, std::move(add), std::move(check)};
  }

  // mbxstore add into a box of 253 messages, which expires the oldest to
  // make room, against the least that writes the same two files durably.
  void store() {
    constexpr int kMessages = 253;
    const std::string name = "mbxstore add, 253 messages";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    const auto [box, add, check] = added_box("store", kMessages);

    const fs::path copies = work_ / "store" / "floor";
    fs::create_directories(copies);
    const fs::path one = work_ / "store" / "one.MES";
    fs::copy_file(box.folder / "mail" / message_name(kMessages), one);
    // The least: one static start that writes both files and makes them
    // and their folder durable, as mbxstore does (three flushes), over a
    // pkthost.dms that is there, and removes the oldest message, as an add
    // into a full box must.
    const fs::path new_message = copies / message_name(kMessages + 1);
    const fs::path oldest = copies / message_name(1);
    const Start floor =
        least({"copy", new_message.string(), one.string(), ";", "sync", new_message.string(), ";",
               "copy", (copies / "pkthost.dms").string(), (box.folder / "pkthost.dms").string(),
               ";", "sync", (copies / "pkthost.dms").string(), ";", "remove", oldest.string(), ";",
               "sync", copies.string()},
              box.folder);
    const std::vector<Start> two_copies{
        Start{{"cp", one.string(), new_message.string()}, {}, box.folder},
        Start{{"cp", (box.folder / "pkthost.dms").string(), (copies / "pkthost.dms").string()},
              {},
              box.folder}};
    const auto clear = [&] {
      fs::remove(new_message);
      // The files an add replaces and removes are there before every run,
      // as new copies, as they are for mbxstore.
      fs::remove(copies / "pkthost.dms");
      fs::copy_file(box.folder / "pkthost.dms", copies / "pkthost.dms");
      fs::remove(oldest);
      fs::copy_file(one, oldest);
      // mbxstore makes its files durable, and a flush waits for whatever
      // else is pending on the file system: the cases before (hundreds of
      // thousands of files made and removed) and the floor's copies would
      // be charged to it.
      ::sync();
    };
    const MeasuredFloors m =
        measure_floors(runs_for(31), clear, launcher(), add, {{floor}, two_copies}, clear);
    launch(check);
    const std::string files = read_text(box.folder / "pkthost.dms");
    expect(files.size() == 128 * (kMessages + 2), "mbxstore add did not keep 253 messages");
    rows_.push_back(Row{name, m.runs, m.program, m.floors[0], m.program / m.floors[0], 2.0,
                        m.max_rss_kib / 1024.0, std::nullopt});
    rows_.push_back(Row{"  reference: two cp", m.runs, m.program, m.floors[1],
                        m.program / m.floors[1], std::nullopt, std::nullopt, std::nullopt});
  }

  // import given what it must refuse: /dev/zero (no line ever ends) and a
  // BBS file of 100 MB (more than one import takes). Each is refused at
  // once, in bounded memory; the box stays as it was.
  void store_import_refusals() {
    const Box box = make_box(work_, "import");
    const fs::path big = work_ / "import" / "big.txt";
    {
      std::string message = "SB ALL < QQ1ABC\nMeting van de mailbox\n";
      while (message.size() < 10'000) message += "Een regel tekst van het bulletin.\n";
      message += "/EX\n";
      std::string file;
      file.reserve(std::size_t{100} << 20);
      while (file.size() < (std::size_t{100} << 20)) file += message;
      write_text(big, file);
    }
    for (const auto& [name, input] :
         {std::pair{std::string("mbxstore import /dev/zero, refused"), fs::path("/dev/zero")},
          std::pair{std::string("mbxstore import of 100 MB, refused"), big}}) {
      std::fprintf(stderr, "bench: %s\n", name.c_str());
      const Start refused{{"sh", "-c", "\"$0\" \"$@\"; [ $? = 1 ]", program("mbxstore").string(),
                           "--box", box.folder.string(), "import", input.string()},
                          {},
                          box.folder};
      const Measured m = measure(runs_for(5), [] {}, launcher(), refused, {});
      rows_.push_back(Row{name, m.runs, m.program, std::nullopt, std::nullopt, std::nullopt,
                          m.max_rss_kib / 1024.0, 16});
    }
    expect(!fs::exists(box.folder / "mbxstore.highest"), "a refused import changed the box");
    fs::remove_all(work_ / "import");
  }

  // mbxstore check on one box, alone and while an import of 5,000 messages
  // runs again and again on another: the two boxes share no lock, so the
  // check waits for nobody.
  void store_boxes_apart() {
    const std::string name = "mbxstore check beside another box's import";
    std::fprintf(stderr, "bench: %s\n", name.c_str());
    const AddedBox checked_box = added_box("apart-checked", 20);
    const Start& check = checked_box.check;
    const fs::path bulletins = work_ / "apart-bulletins.txt";
    {
      std::string file;
      for (int i = 0; i < 5000; ++i) {
        file += "SB ALL < QQ1ABC\nBericht " + std::to_string(i) + "\nEen regel tekst.\n/EX\n";
      }
      write_text(bulletins, file);
    }
    const Measured alone = measure(runs_for(31), [] {}, launcher(), check, {});
    std::atomic<bool> stop{false};
    std::thread importer([&] {
      for (int round = 0; !stop; ++round) {
        fs::remove_all(work_ / "apart-imported");
        const Box imported = make_box(work_, "apart-imported");
        Start import{{program("mbxstore").string(), "--box", imported.folder.string(), "import",
                      bulletins.string()},
                     {},
                     imported.folder};
        import.errors = work_ / "apart-import-errors.txt";
        bench::run(import);
      }
    });
    const Measured beside = measure(runs_for(31), [] {}, launcher(), check, {});
    stop = true;
    importer.join();
    fs::remove_all(work_ / "apart-imported");
    rows_.push_back(Row{name, beside.runs, beside.program, alone.program,
                        beside.program / alone.program, 1.2, beside.max_rss_kib / 1024.0,
                        std::nullopt});
  }

  // mbxstore import of a BBS file of 500 and of 5,000 bulletins, each with
  // a bulletin ID, into a box made anew for each run: the box keeps 253 of
  // them either way, so what grows tenfold is the reading, the check for
  // duplicates, the expiry of what does not fit and the IDs remembered.
  void store_import_growth() {
    constexpr std::size_t kKept = 253;
    std::optional<double> time_500;
    for (const int count : {500, 5000}) {
      const std::string name = "mbxstore import of " + with_separators(count) + " bulletins";
      std::fprintf(stderr, "bench: %s\n", name.c_str());
      const fs::path bulletins = work_ / ("growth-" + std::to_string(count) + ".txt");
      {
        std::string file;
        for (int i = 1; i <= count; ++i) {
          const std::string n = std::to_string(i);
          file += "SB ALL @ WW < QQ1ABC $" + n + "_QQ1ABC\nBericht " + n +
                  "\nEen regel tekst van het bulletin.\n/EX\n";
        }
        write_text(bulletins, file);
      }
      // The same folder each time.
      const auto fresh_box = [&] {
        fs::remove_all(work_ / "growth");
        const Box box = make_box(work_, "growth");
        // The flushes of the import would wait for the removal of the box
        // before.
        ::sync();
        return box;
      };
      const Box box = fresh_box();
      const Start import{{program("mbxstore").string(), "--box", box.folder.string(), "import",
                          bulletins.string()},
                         {},
                         box.folder};
      launch(import);
      const std::string seen = read_text(box.folder / "mbxstore.seen");
      expect(std::distance(fs::directory_iterator(box.folder / "mail"), fs::directory_iterator()) ==
                     static_cast<std::ptrdiff_t>(kKept) &&
                 static_cast<int>(std::count(seen.begin(), seen.end(), '\n')) == count + 1,
             "mbxstore import did not keep 253 bulletins and remember every ID");
      const Measured m = measure(runs_for(11), [&] { fresh_box(); }, launcher(), import, {});
      rows_.push_back(Row{name, m.runs, m.program, std::nullopt, std::nullopt, std::nullopt,
                          m.max_rss_kib / 1024.0, std::nullopt});
      if (count == 500) time_500 = m.program;
      if (count == 5000 && time_500) {
        rows_.push_back(Row{"mbxstore import time 5,000 / 500 bulletins", 0, std::nullopt,
                            std::nullopt, m.program / *time_500, 4.0, std::nullopt, std::nullopt});
      }
      fs::remove(bulletins);
    }
    fs::remove_all(work_ / "growth");
  }

  // The interpreter's listing of 100,000 and then 1,000,000 entries (about
  // 4 GB of files in the temporary folder, removed once measured).
  void large_listing() {
    constexpr std::uintmax_t kNeeded = std::uintmax_t{8} << 30;
    const fs::space_info space = fs::space(work_);
    if (space.available < kNeeded) {
      std::fprintf(stderr, "bench: skipping the listing of 1,000,000 entries: %s MiB free in %s\n",
                   with_separators(space.available >> 20).c_str(), work_.c_str());
      return;
    }
    Box box = make_box(work_, "large");
    const Start floor{{"sh", "-c", "exec ls -l mail >lijst.sqf"}, {}, box.folder};
    std::optional<double> time_100k;
    for (const std::size_t size : {100'000, 1'000'000}) {
      const std::string count = with_separators(size);
      std::fprintf(stderr, "bench: command dir of %s entries\n", count.c_str());
      grow_mail(box, size, 250);
      const Start listing =
          in_session(box, {program("command").string(), "/C dir mail\\*.mes /on>lijst.sqf"},
                     program("command"));
      reset_session(box);
      launch(listing);
      expect(read_text(box.folder / "lijst.sqf").find(" file(s)") != std::string::npos,
             "the interpreter listed nothing");
      launch(floor);
      const Measured m = measure(runs_for(size >= 1'000'000 ? 3 : 5), [&] { reset_session(box); },
                                 launcher(), listing, {floor});
      rows_.push_back(Row{"command dir, " + count + " entries", m.runs, m.program, m.floor,
                          m.program / m.floor, std::nullopt, m.max_rss_kib / 1024.0,
                          size >= 1'000'000 ? std::optional<double>(48) : std::nullopt});
      if (size == 100'000) time_100k = m.program;
      if (size == 1'000'000 && time_100k) {
        rows_.push_back(Row{"command dir time 1,000,000 / 100,000", 0, std::nullopt, std::nullopt,
                            m.program / *time_100k, 10.5, std::nullopt, std::nullopt});
      }
    }
    fs::remove_all(work_ / "large");
  }

  const fs::path bin_;
  const fs::path work_;
  const int runs_;
  const bool callgrind_;
  const bool large_;
  const std::vector<std::string> only_;
  std::vector<Row> rows_;
};

}  // namespace

std::vector<Row> run_cases(const Choice& choice) { return Cases(choice).all(); }

int read_all_then_write(const char* output, char** files) {
  std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> texts;
  for (char** file = files; *file != nullptr; ++file) {
    const int fd = ::open(*file, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<char[]> text(new char[size]);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd, text.get() + done, size - done);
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
  return ::close(out) == 0 ? 0 : 1;
}

}  // namespace bench

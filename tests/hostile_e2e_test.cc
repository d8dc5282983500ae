// A box that another local user has tampered with: a session folder or file
// that someone else could steer, links that lead out of the drive, names that
// are no plain files and would block whoever opens them, and an interpreter
// that starts the programs again. Each case must end quickly, the way it
// says, and never touch anything outside the drive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/box.h"
#include "tests/run.h"
#include "tests/temp_dir.h"
#include "tests/texts.h"

namespace {

namespace fs = std::filesystem;
using e2e::crlf;
using std::chrono::seconds;

// Everything below a folder as lstat finds it: kind, mode, owner and content
// (or where a link leads), so that a run that changed anything shows.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code failed;
  const auto describe = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::string("(gone)");
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISLNK(st.st_mode)) return text + "-> " + fs::read_symlink(path, failed).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      return text + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  };
  entries["."] = describe(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder, failed)) {
    entries[fs::relative(entry.path(), folder).string()] = describe(entry.path());
  }
  return entries;
}

const std::string kMessage1200 = "From: PA3ABC\r\nHallo allemaal\r\n";
const std::string kMessage1201 = "From: PE1XYZ\r\nKort bericht\r\n";
const std::string kOutput1200 = kMessage1200 + crlf(e2e::kReaderEnd);
const std::string kOutput1201 = kMessage1201 + crlf(e2e::kReaderEnd);
const std::string kOldOutput = "oude uitvoer\r\n";
const std::string kOldMenu = "oud menu\r\n";

// A case whose tampering did not take would test an untouched box: each
// step of a set-up throws when it fails.
void must(int result, const std::string& what) {
  if (result != 0) throw std::system_error(errno, std::generic_category(), what);
}
void set_mode(const std::string& path, mode_t mode) {
  must(::chmod(path.c_str(), mode), "chmod " + path);
}

// A user who is not this process's; giving a file to one takes root (CAP_CHOWN).
const uid_t kOtherUser = ::geteuid() == 65534 ? 65533 : 65534;
void give_away(const std::string& path) {
  must(::chown(path.c_str(), kOtherUser, static_cast<gid_t>(-1)), "chown " + path);
}
// Whether this process may give a file to another user; the reason when not.
std::string cannot_give_away() {
  const e2e::TempDir probe;
  probe.write("probe", "");
  if (::chown((probe / "probe").c_str(), kOtherUser, static_cast<gid_t>(-1)) == 0) return "";
  return std::string("cannot give a file to user ") + std::to_string(kOtherUser) + " (" +
         std::strerror(errno) + "): a session of another user needs root to make";
}

// A box with two messages, a directory, the outputs of earlier runs and a
// prepared session; the tools folder stands for the world outside the
// drive, with a file and a mail store of its own there.
struct HostileBox : e2e::Box {
  HostileBox() {
    write_config();
    write_message(1200, kMessage1200);
    write_message(1201, kMessage1201);
    write_directory({{176, "Een"}, {177, "Twee"}, {178, "Drie"}});
    drive().write("BOX/temp.txt", kOldOutput);
    drive().write("BOX/pkthost.txt", kOldMenu);
    tools().write("outside.txt", "buiten\r\n");
    tools().write("mail/00001200.MES", "From: buiten\r\nGeheim\r\n");
    tools().write("outside.dms", e2e::directory_file({{176, "Buiten"}, {177, "Ook"}, {178, "Zo"}}));
  }

  std::string outside(const std::string& name) const { return tools() / name; }
  // Makes `relative` below the drive a link to `target`, in place of what
  // was there.
  void link(const std::string& relative, const std::string& target) const {
    fs::remove(drive() / relative);
    fs::create_symlink(target, drive() / relative);
  }
  void fifo(const std::string& relative) const {
    fs::remove(drive() / relative);
    must(::mkfifo((drive() / relative).c_str(), 0644), "mkfifo " + relative);
  }
};

enum class Via { dosrun, direct };

struct Start {
  Via via = Via::dosrun;
  std::vector<std::string> program;  // the program and its words
  // A binary of the build as COMSPEC; empty for dosrun's own interpreter.
  std::string comspec{};
};

const Start kRead1200{Via::dosrun, {"mbxread", "1200"}};
const Start kList{Via::dosrun, {"mbxlist"}};

// What must come of a case beside that nothing outside the drive changes
// and that no process of the run is left.
struct Outcome {
  int status = 0;
  // Standard output exactly; nothing: not checked (see failure_lines).
  std::optional<std::string> out = "";
  // Standard error is one line that names this path; nothing: it is empty.
  std::function<std::string(const HostileBox&)> error_names{};
  // The fault mbxlist shows on the screen; 0 for none.
  int fault = 0;
  // The drive and the session are as they were: nothing ran.
  bool untouched = false;
  // Standard output is at most that many of mbxread's failure lines.
  int failure_lines = -1;
  // More to check afterwards; "" when it holds.
  std::function<std::string(const HostileBox&, const e2e::Result&)> check{};
};

using Check = std::function<std::string(const HostileBox&, const e2e::Result&)>;

struct Case {
  std::string name;
  std::function<void(const HostileBox&)> set_up;
  Start start;
  Outcome outcome;
  seconds limit = seconds(10);
};

// Whether something that is not a plain file (a link, a FIFO) is there.
bool odd_file(const HostileBox& box, const std::string& relative) {
  struct stat st {};
  return ::lstat((box.drive() / relative).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// A check that `relative` below the drive is a plain file with `text`.
Check plain_file(const std::string& relative, const std::string& text) {
  return [=](const HostileBox& box, const e2e::Result&) -> std::string {
    struct stat st {};
    if (::lstat((box.drive() / relative).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return relative + " is no plain file";
    }
    const std::string now = box.drive().read(relative);
    return now == text ? "" : relative + " reads \"" + now + "\"";
  };
}

Check menu_written() {
  return [](const HostileBox& box, const e2e::Result&) -> std::string {
    struct stat st {};
    if (::lstat((box.drive() / "BOX/pkthost.txt").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return "BOX/pkthost.txt is no plain file";
    }
    const std::string menu = box.drive().read("BOX/pkthost.txt");
    if (menu.starts_with(crlf(e2e::kMenuPrompt)) && menu.ends_with(crlf(e2e::kMenuEnd))) return "";
    return "the menu reads \"" + menu + "\"";
  };
}

Check as_before(const std::string& relative, const std::string& text) {
  return [=](const HostileBox& box, const e2e::Result&) -> std::string {
    const std::string now = box.drive().exists(relative) ? box.drive().read(relative) : "(none)";
    return now == text ? "" : relative + " reads \"" + now + "\"";
  };
}

// A link or a FIFO in the place of an output: the run puts its output in its
// place, or it refuses it with the usual failure (access denied) and leaves
// it there; it never writes through it.
Check read_output_replaces_or_refuses(const std::string& relative, const std::string& text) {
  return [=](const HostileBox& box, const e2e::Result& o) -> std::string {
    if (o.out.empty()) return plain_file(relative, text)(box, o);
    if (o.out != crlf(e2e::kOtherError)) return "standard output \"" + o.out + "\"";
    return odd_file(box, relative) ? "" : "it failed, but what was there went";
  };
}
Check menu_replaces_or_refuses() {
  return [](const HostileBox& box, const e2e::Result& o) -> std::string {
    const std::vector<std::string> rows = box.screen();
    if (rows.size() < 25) return "no screen";
    if (rows[e2e::kFaultRow - 1].empty()) return menu_written()(box, o);
    if (rows[e2e::kFaultRow - 1] != e2e::fault_row(75)) {
      return "the screen shows \"" + rows[e2e::kFaultRow - 1] + "\"";
    }
    return odd_file(box, "BOX/pkthost.txt") ? "" : "it failed, but what was there went";
  };
}

// A session that someone else could steer: each way, with each way of
// starting a program on it. Nothing runs, and the one line says where.
struct Tampering {
  std::string name;
  std::function<void(const HostileBox&)> set_up;
  std::function<std::string(const HostileBox&)> names;
};

std::string session_folder(const HostileBox& box) { return box.session(); }
std::string state_file(const HostileBox& box) { return box.state_file(); }
std::string lock_file(const HostileBox& box) { return box.session() + "/lock"; }

std::vector<Tampering> own_tamperings() {
  return {
      {"a session folder of mode 0777",
       [](const HostileBox& box) { set_mode(box.session(), 0777); }, session_folder},
      {"a session folder that is a link",
       [](const HostileBox& box) {
         fs::rename(box.session(), box.outside("session"));
         fs::create_directory_symlink(box.outside("session"), box.session());
       },
       session_folder},
      {"a state of mode 0666", [](const HostileBox& box) { set_mode(box.state_file(), 0666); },
       state_file},
      {"a state that is a link",
       [](const HostileBox& box) {
         fs::rename(box.state_file(), box.outside("state"));
         fs::create_symlink(box.outside("state"), box.state_file());
       },
       state_file},
      {"a state over 1 MiB",
       [](const HostileBox& box) { box.write_state(box.state() + std::string(1 << 20, '\n')); },
       state_file},
      {"a lock of mode 0666",
       [](const HostileBox& box) { set_mode(box.session() + "/lock", 0666); }, lock_file},
      {"a lock that is a link",
       [](const HostileBox& box) {
         fs::rename(box.session() + "/lock", box.outside("lock"));
         fs::create_symlink(box.outside("lock"), box.session() + "/lock");
       },
       lock_file},
  };
}

std::vector<Tampering> other_user_tamperings() {
  return {
      {"a session folder of another user", [](const HostileBox& box) { give_away(box.session()); },
       session_folder},
      {"a state of another user", [](const HostileBox& box) { give_away(box.state_file()); },
       state_file},
  };
}

std::vector<Case> session_cases(const std::vector<Tampering>& tamperings) {
  const struct {
    const char* how;
    Start start;
    int status;
  } starts[] = {
      {"mbxread started directly", {Via::direct, {"mbxread", "1200"}}, 1},
      {"mbxlist started directly", {Via::direct, {"mbxlist"}}, 1},
      {"mbxread through dosrun", kRead1200, 2},
  };
  std::vector<Case> cases;
  for (const Tampering& t : tamperings) {
    for (const auto& s : starts) {
      cases.push_back({t.name + ", " + s.how, t.set_up, s.start,
                       Outcome{.status = s.status, .error_names = t.names, .untouched = true}});
    }
  }
  return cases;
}

std::vector<Case> file_cases() {
  const std::string message = e2e::message_file(1200);
  const auto link_out = [](std::string relative, std::string outside) {
    return [=](const HostileBox& box) { box.link(relative, box.outside(outside)); };
  };
  const auto fifo = [](std::string relative) {
    return [=](const HostileBox& box) { box.fifo(relative); };
  };
  const Outcome other_error{.out = crlf(e2e::kOtherError),
                            .check = as_before("BOX/temp.txt", kOldOutput)};
  const Outcome read_odd{.out = std::nullopt,
                         .check = read_output_replaces_or_refuses("BOX/temp.txt", kOutput1200)};
  // The interpreter cannot make the listing, and says so on the console.
  const Outcome no_listing{.out = "File creation error\r\n",
                           .fault = 75,
                           .check = as_before("BOX/pkthost.txt", kOldMenu)};
  const Outcome access_denied_on_screen{.fault = 75,
                                        .check = as_before("BOX/pkthost.txt", kOldMenu)};
  return {
      {"temp.txt a link to a file outside", link_out("BOX/temp.txt", "outside.txt"), kRead1200,
       read_odd},
      {"temp.txt a link to nothing outside", link_out("BOX/temp.txt", "new.txt"), kRead1200,
       read_odd},
      {"temp.txt a FIFO", fifo("BOX/temp.txt"), kRead1200, read_odd},
      {"pkthost.txt a link to a file outside",
       link_out("BOX/pkthost.txt", "outside.txt"),
       kList,
       {.check = menu_replaces_or_refuses()}},
      {"pkthost.txt a FIFO", fifo("BOX/pkthost.txt"), kList, {.check = menu_replaces_or_refuses()}},
      {"pkthost.dms a link to a file outside", link_out("BOX/pkthost.dms", "outside.dms"), kList,
       access_denied_on_screen},
      {"pkthost.dms a link to nothing outside", link_out("BOX/pkthost.dms", "new.dms"), kList,
       access_denied_on_screen},
      {"pkthost.dms a FIFO", fifo("BOX/pkthost.dms"), kList, access_denied_on_screen},
      {"lijst.sqf a link to a file outside", link_out("BOX/lijst.sqf", "outside.txt"), kList,
       no_listing},
      {"lijst.sqf a link to nothing outside", link_out("BOX/lijst.sqf", "new.sqf"), kList,
       no_listing},
      {"pkt_bx.cfg a FIFO, for mbxread", fifo("BOX/pkt_bx.cfg"), kRead1200, other_error},
      {"pkt_bx.cfg a FIFO, for mbxlist", fifo("BOX/pkt_bx.cfg"), kList, access_denied_on_screen},
      {"a message a link to a file outside", link_out(message, "mail/00001200.MES"), kRead1200,
       other_error},
      {"a message a link to /dev/zero",
       [=](const HostileBox& box) { box.link(message, "/dev/zero"); }, kRead1200, other_error},
      {"a message a FIFO", fifo(message), kRead1200, other_error},
      {"a message a character device",
       [=](const HostileBox& box) {
         fs::remove(box.drive() / message);
         if (::mknod((box.drive() / message).c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) {
           box.link(message, "/dev/zero");  // no right to make one: the link case again
         }
       },
       kRead1200, other_error},
      {"the mail store a link to one outside",
       [](const HostileBox& box) {
         fs::remove_all(box.drive() / "BOX/mail");
         fs::create_directory_symlink(box.outside("mail"), box.drive() / "BOX/mail");
       },
       kRead1200, other_error},
      // Not hostile: a link that stays inside the drive is followed.
      {"a message a link to another one beside it",
       [=](const HostileBox& box) { box.link(message, "00001201.MES"); },
       kRead1200,
       {.check = plain_file("BOX/temp.txt", kOutput1201)}},
  };
}

// COMSPEC naming one of the programs: each start of the "interpreter" starts
// a program again, until the nesting limit ends it.
std::vector<Case> recursion_cases() {
  return {
      {"COMSPEC naming mbxread, for mbxread",
       [](const HostileBox&) {},
       {Via::dosrun, {"mbxread", "1200"}, "mbxread"},
       {.out = std::nullopt, .failure_lines = 8}},
      {"COMSPEC naming mbxread, for mbxlist",
       [](const HostileBox&) {},
       {Via::dosrun, {"mbxlist"}, "mbxread"},
       {.out = std::nullopt, .failure_lines = 8}},
      {"COMSPEC naming mbxlist, for mbxread",
       [](const HostileBox&) {},
       {Via::dosrun, {"mbxread", "1200"}, "mbxlist"},
       {.out = std::nullopt, .failure_lines = 8},
       seconds(60)},
      {"COMSPEC naming mbxlist, for mbxlist",
       [](const HostileBox&) {},
       {Via::dosrun, {"mbxlist"}, "mbxlist"},
       {.out = std::nullopt, .failure_lines = 0},
       seconds(60)},
  };
}

// Whether standard output is at most `most` of mbxread's failure lines.
std::string failure_lines_problem(const std::string& out, int most) {
  int lines = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find("\r\n", at);
    const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
    if (line != e2e::kOtherError && line != e2e::kNotFound) {
      return "standard output holds \"" + line + "\"; ";
    }
    ++lines;
    at = end == std::string::npos ? out.size() : end + 2;
  }
  if (lines > most) return std::to_string(lines) + " failure lines; ";
  return "";
}

struct Started {
  const Case* c;
  std::unique_ptr<HostileBox> box;
  std::map<std::string, std::string> outside_before;
  std::map<std::string, std::string> drive_before;
  std::map<std::string, std::string> session_before;
  std::future<e2e::Result> result;
};

void run_cases(const std::vector<Case>& cases) {
  // mbxlist pauses after a failure: the cases run side by side.
  std::vector<Started> runs;
  for (const Case& c : cases) {
    Started r{&c, std::make_unique<HostileBox>(), {}, {}, {}, {}};
    const e2e::Result prepared = r.box->dosrun({});
    ASSERT_EQ(prepared.status, 0) << c.name << ": " << prepared.err;
    try {
      c.set_up(*r.box);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": the set-up failed: " << e.what();
      continue;
    }
    r.outside_before = snapshot(r.box->tools().path());
    r.drive_before = snapshot(r.box->drive().path());
    r.session_before = snapshot(r.box->session());
    e2e::RunOptions options{.timeout = c.limit, .own_session = true};
    if (!c.start.comspec.empty()) options.env["COMSPEC"] = e2e::bin_dir() + "/" + c.start.comspec;
    const HostileBox* box = r.box.get();
    const Start start = c.start;
    r.result = std::async(std::launch::async, [box, start, options] {
      if (start.via == Via::dosrun) return box->dosrun(start.program, options);
      const std::vector<std::string> words(start.program.begin() + 1, start.program.end());
      return box->direct(start.program[0], words, options);
    });
    runs.push_back(std::move(r));
  }

  for (Started& r : runs) {
    const Case& c = *r.c;
    const Outcome& expected = c.outcome;
    const HostileBox& box = *r.box;
    SCOPED_TRACE(c.name);
    const e2e::Result o = r.result.get();
    EXPECT_EQ(o.status, expected.status) << o.err;
    if (expected.out) {
      EXPECT_EQ(o.out, *expected.out);
    }
    if (expected.failure_lines >= 0) {
      EXPECT_EQ(failure_lines_problem(o.out, expected.failure_lines), "") << o.out;
    }
    if (expected.error_names) {
      const std::string named = expected.error_names(box);
      EXPECT_TRUE(o.err.ends_with("\n") && std::count(o.err.begin(), o.err.end(), '\n') == 1 &&
                  o.err.find(named + ":") != std::string::npos)
          << "standard error \"" << o.err << "\" is not one line naming " << named;
    } else {
      EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(o.left_behind, 0) << "processes of the run were left";
    EXPECT_EQ(snapshot(box.tools().path()), r.outside_before) << "something outside changed";
    if (expected.untouched) {
      EXPECT_EQ(snapshot(box.drive().path()), r.drive_before) << "the drive changed";
      EXPECT_EQ(snapshot(box.session()), r.session_before) << "the session changed";
    }
    if (expected.fault != 0) {
      const std::vector<std::string> rows = box.screen();
      ASSERT_GE(rows.size(), 25u);
      EXPECT_EQ(rows[e2e::kFaultRow - 1], e2e::fault_row(expected.fault));
    }
    if (expected.check) {
      EXPECT_EQ(expected.check(box, o), "");
    }
    // Whatever failed, no temporary of an output and no listing is left.
    std::string made;
    for (const auto& [path, what] : snapshot(box.drive().path())) {
      if (!r.drive_before.contains(path)) made += path + " ";
    }
    EXPECT_EQ(made, "") << "the run left these in the drive";
  }
}

TEST(HostileEndToEnd, EveryCaseEndsQuicklyAsItShouldAndTouchesNothingOutside) {
  std::vector<Case> cases = session_cases(own_tamperings());
  for (std::vector<Case> more : {file_cases(), recursion_cases()}) {
    cases.insert(cases.end(), more.begin(), more.end());
  }
  run_cases(cases);
}

TEST(HostileEndToEnd, ASessionOfAnotherUserIsRefusedHoweverAProgramStarts) {
  if (const std::string reason = cannot_give_away(); !reason.empty()) GTEST_SKIP() << reason;
  run_cases(session_cases(other_user_tamperings()));
}

}  // namespace

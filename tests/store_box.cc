/*
 * Sets up a mailbox folder in temporary storage and drives the real binaries on it, turning the
 * files they write into values a test can compare. mbxstore gets its input from a numbered file
 * through a shell redirection, while mbxlist and mbxread go through dosrun with one shared
 * session, and their results are picked up from BOX/pkthost.txt and BOX/temp.txt. Those two files
 * are overwritten by the next such run, so menu() and read() must not overlap on one box.
 * run_from_file() stands apart: it starts a program directly, so that a kill hits that program and
 * no shell around it.
 */
#include "tests/store_box.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "common/config_testing.h"
#include "tests/texts.h"

// POSIX leaves this declaration to the program; posix_spawn below hands the environment on
// unchanged.
extern char** environ;

namespace e2e {

StoreBox::StoreBox(Medium medium, std::string_view limit)
    : drive_(medium), session_dir_(medium), tools_(medium) {
  drive_.write("BOX/pkt_bx.cfg", common::testing::config_file("C:\\BOX", "C:\\BOX", limit));
  drive_.make_folder("BOX/mail");
}

// The atomic counter gives each call a name of its own, so parallel store() calls don't overwrite
// each other's input.
std::string StoreBox::input_file(const std::string& input) const {
  const std::string name = "input" + std::to_string(++inputs_);
  tools_.write(name, input);
  return tools_ / name;
}

// In the script "$0" is the path of mbxstore and "$@" the words after it. exec replaces the shell,
// so the status is that of mbxstore, and passing the input's path in a variable spares quoting it.
Result StoreBox::store(const std::vector<std::string>& words, const std::string& input) const {
  std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" < \"$PKTBX_STORE_INPUT\"",
                                        bin_dir() + "/mbxstore", "--box", box()};
  arguments.insert(arguments.end(), words.begin(), words.end());
  RunOptions options;
  options.env["PKTBX_STORE_INPUT"] = input_file(input);
  // mbxstore waits up to 20 s for a busy box, as long as the default timeout, which could kill it
  // before it says so.
  options.timeout = std::chrono::seconds(60);
  return run("/bin/sh", arguments, options);
}

Result StoreBox::add(const std::string& subject, const std::string& body) const {
  return store({"add", "--from", "PA3ABC", "--to", "ALL", "--subject", subject}, body);
}

std::vector<MenuLine> StoreBox::menu() const {
  const Result result = run("dosrun", {"--session", session_dir_ / "s", "--drive",
                                       "C=" + drive_.path(), "--cd", "C:\\BOX", "mbxlist"});
  if (result.status != 0) throw std::runtime_error("mbxlist: " + result.err);
  const std::vector<std::string> lines = crlf_lines(drive_.read("BOX/pkthost.txt"));
  std::vector<MenuLine> menu;
  // The prompt and an empty line, the summary lines, an empty line, the
  // prompt and PKT_BX>.
  for (std::size_t i = 2; i + 3 < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Columns count from the blank after the number, so its width doesn't matter. In a line that
    // starts " 1284 " that blank is at 5, and characters 1 to 4 are the number.
    const std::size_t end = line.find(' ', 1);
    // With at least end + 37 characters every substr below starts within the line; at exactly that
    // length the subject is empty.
    if (end == std::string::npos || line.size() < end + 37) {
      throw std::runtime_error("not a summary line: " + line);
    }
    MenuLine entry{std::stol(line.substr(1, end - 1)), line.substr(end + 5, 6),
                   line.substr(end + 14, 6), line.substr(end + 27, 6), line.substr(end + 37)};
    // For a subject of blanks alone the search gives npos, and npos + 1 is 0, so all of it goes.
    entry.subject.erase(entry.subject.find_last_not_of(' ') + 1);
    menu.push_back(std::move(entry));
  }
  return menu;
}

std::vector<std::string> StoreBox::read(const std::vector<std::string>& numbers) const {
  std::vector<std::string> words = {
      "--session", session_dir_ / "s", "--drive", "C=" + drive_.path(),
      "--cd",      "C:\\BOX",          "mbxread"};
  words.insert(words.end(), numbers.begin(), numbers.end());
  const Result result = run("dosrun", words);
  if (result.status != 0 || !result.out.empty()) {
    throw std::runtime_error("mbxread: " + result.out + result.err);
  }
  std::vector<std::string> lines = crlf_lines(drive_.read("BOX/temp.txt"));
  // Without the closing line temp.txt is incomplete; this is checked before that line is dropped.
  if (lines.empty() || lines.back() != kReaderEnd) throw std::runtime_error("mbxread: no end");
  lines.pop_back();
  return lines;
}

std::map<long, std::string> subjects(const std::vector<MenuLine>& menu) {
  std::map<long, std::string> found;
  for (const MenuLine& line : menu) found[line.number] = line.subject;
  return found;
}

std::vector<std::string> crlf_lines(std::string_view text) {
  // A CR LF at the very end adds no empty line, but one in the middle does: "a\r\n\r\nb" gives
  // "a", "" and "b". A last line without an end is kept.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return lines;
}

Ended run_from_file(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& input_file,
                    std::optional<std::chrono::microseconds> kill_after) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of words, which must stay unchanged until the program has
  // been started.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int refused = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (refused != 0) throw std::runtime_error("cannot start " + program);
  if (kill_after) {
    // The wait lasts until the set time even if the program ends sooner, so took is then at least
    // kill_after.
    std::this_thread::sleep_until(start + *kill_after);
    ::kill(pid, SIGKILL);  // an ended one waits for waitpid: the number is still its own
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), took};
}

}  // namespace e2e

/*
 * Runs the same steps on the same box once as Linux programs through dosrun and once as DOS
 * programs in DOSBox, and reduces each run to an Outcome. Both runners lay the box out on a fresh
 * temporary drive, start the steps in order and then collect the directory, the screen and the
 * files. On Linux each step is a process of its own and the session folder carries the state from
 * one to the next. In DOSBox all steps are lines of one batch, and their traces are read from
 * files once it has ended.
 */
#include "tests/dosbox/builds.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/dosbox/dosbox.h"
#include "tests/dosbox/settings.h"
#include "tests/run.h"
#include "tests/temp_dir.h"

namespace dosbox {
namespace {

namespace fs = std::filesystem;

// This limit holds for each start of dosrun, the next one for a whole batch with all its steps.
constexpr auto kLinuxLimit = std::chrono::seconds(60);
constexpr auto kDosboxLimit = std::chrono::seconds(90);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwriting matters when two steps start the same program, or when a "command" step copies the
// interpreter already put there for COMSPEC: without it the second copy would throw.
void copy_into(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void make_box(const e2e::TempDir& drive, const std::vector<File>& box) {
  for (const File& file : box) {
    if (file.path.ends_with('/')) {
      drive.make_folder(file.path.substr(0, file.path.size() - 1));
    } else {
      drive.write(file.path, file.content);
    }
  }
}

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 0x7F can have, hence the
  // cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::map<std::string, std::string> files_of(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = upper(fs::relative(entry.path(), folder).string());
    if (entry.is_directory()) {
      // The slash keeps a folder apart from an empty file of the same name, as both have no
      // content.
      files[name + "/"] = "";
    } else {
      files[name] = read_file(entry.path());
    }
  }
  return files;
}

// dosrun ends its line with LF and DOS with CR LF; taking off every trailing one of either leaves
// the same "C:\BOX" for both.
std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Takes at most 40 bytes. A start at the very end of the text, as when one text is the beginning
// of the other, gives just the two quotes. Byte 0x0D comes out as \x0D, from digits[0] and
// digits[13].
std::string excerpt(const std::string& text, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < std::min(text.size(), from + 40); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      const char* digits = "0123456789ABCDEF";
      out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
    }
  }
  return "\"" + out + "\"";
}

// The .EXE a step starts in DOSBox.
fs::path dos_program(const std::string& program) {
  if (program == "standin") return fs::path(dos_tools()) / "STANDIN.EXE";
  if (program != "command") return fs::path(dos_bin()) / (upper(program) + ".EXE");
  const std::string interpreter = dos_interpreter();
  // DOSBox's own shell is no file that could be copied to D: and started, so a "command" step
  // needs a configured interpreter.
  if (interpreter.empty()) throw std::runtime_error("no interpreter .EXE for a step to start");
  return interpreter;
}

}  // namespace

Outcome on_linux(const std::vector<File>& box, const std::vector<Step>& steps) {
  const e2e::TempDir drive;
  const e2e::TempDir session;
  make_box(drive, box);
  const std::string dosrun = linux_bin() + "/dosrun";
  e2e::RunOptions options;
  options.cwd = drive.path();
  // dosrun's own interpreter, and no session but the one it is given.
  options.env = {{"COMSPEC", std::nullopt}, {"PKTBX_SESSION", std::nullopt}};
  options.timeout = kLinuxLimit;
  // Only named here, not made: the first dosrun finds no session and so begins with a fresh
  // screen.
  const std::string folder = session / "s";
  Outcome outcome;
  for (const Step& step : steps) {
    // Every start gets --cd, so a step that changes the directory does not move the next one. What
    // the last step leaves is not reset and is what --where reports.
    std::vector<std::string> words = {"--session", folder,    "--drive",   "C=" + drive.path(),
                                      "--cd",      "C:\\BOX", step.program};
    words.insert(words.end(), step.words.begin(), step.words.end());
    const e2e::Result result = e2e::run(dosrun, words, options);
    // Any status but 0 ends the run, so an Outcome is returned only when every step ended with 0.
    if (result.status != 0) {
      throw std::runtime_error("dosrun " + step.program + ": status " +
                               std::to_string(result.status) + ": " + result.err);
    }
    outcome.consoles.push_back(result.out);
  }
  const e2e::Result where = e2e::run(dosrun, {"--session", folder, "--where"}, options);
  if (where.status != 0) throw std::runtime_error("dosrun --where: " + where.err);
  outcome.where = without_line_end(where.out);
  outcome.screen = from_session(read_file(folder + "/state"));
  outcome.files = files_of(drive.path());
  return outcome;
}

Outcome in_dosbox(const std::vector<File>& box, const std::vector<Step>& steps) {
  const e2e::TempDir drive;
  // Mounted as D:, this folder takes the programs, the batch and the files it writes. Drive C:
  // thus holds nothing but the box and what the steps do to it, and files_of needs no exceptions.
  const e2e::TempDir tools;
  make_box(drive, box);
  const fs::path own = dos_tools();
  copy_into(own / "SCRDUMP.COM", tools / "SCRDUMP.COM");
  Batch batch{drive.path(), tools.path(), {"@echo off"}, kDosboxLimit};
  const std::string interpreter = dos_interpreter();
  if (!interpreter.empty()) {
    const std::string name = upper(fs::path(interpreter).filename().string());
    copy_into(interpreter, tools / name);
    batch.lines.push_back("set COMSPEC=D:\\" + name);
  }
  // The batch starts on D:, so the drive has to change before the directory. The screen is cleared
  // last, to start blank as a new session does.
  batch.lines.insert(batch.lines.end(), {"C:", "cd \\BOX", "cls"});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const fs::path program = dos_program(step.program);
    const std::string name = upper(program.filename().string());
    copy_into(program, tools / name);
    std::string line = "D:\\" + name;
    for (const std::string& word : step.words) line += " " + word;
    // Files count from 1: the first step, "standin" with the words 12 and ab, becomes
    // "D:\STANDIN.EXE 12 ab > D:\CON1.TXT".
    line += " > D:\\CON" + std::to_string(i + 1) + ".TXT";
    // Every start as the host starts it: in C:\BOX, whatever the step
    // before left.
    if (i > 0) batch.lines.insert(batch.lines.end(), {"C:", "cd \\BOX"});
    batch.lines.push_back(line);
  }
  // The screen is dumped first, as the last step left it. END.TXT comes last, so that its presence
  // shows the batch got past all the lines before it.
  batch.lines.insert(batch.lines.end(), {"D:\\SCRDUMP.COM D:\\SCREEN.DMP", "cd > D:\\WHERE.TXT",
                                         "echo end> D:\\END.TXT"});
  run(batch);
  if (!tools.exists("END.TXT")) throw std::runtime_error("the batch did not get to its end");
  Outcome outcome;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    outcome.consoles.push_back(tools.read("CON" + std::to_string(i + 1) + ".TXT"));
  }
  outcome.where = without_line_end(tools.read("WHERE.TXT"));
  outcome.screen = from_dump(tools.read("SCREEN.DMP"));
  outcome.files = files_of(drive.path());
  return outcome;
}

std::string text_difference(const std::string& linux_text, const std::string& dos_text) {
  if (linux_text == dos_text) return "";
  // Given both ends, mismatch stops at the end of the shorter text. For "ab\n" and "ab\r\n" it
  // parts at byte 2, with sizes 3 and 4 and the excerpts "\x0A" and "\x0D\x0A".
  const auto parted =
      std::mismatch(linux_text.begin(), linux_text.end(), dos_text.begin(), dos_text.end());
  const auto at = static_cast<std::size_t>(parted.first - linux_text.begin());
  std::ostringstream out;
  out << "Linux " << linux_text.size() << " bytes, DOS " << dos_text.size()
      << " bytes, parting at byte " << at << ": Linux " << excerpt(linux_text, at) << ", DOS "
      << excerpt(dos_text, at);
  return out.str();
}

}  // namespace dosbox

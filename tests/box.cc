/*
 * Builds a box's files in temporary folders and starts programs on them through run(). dosrun()
 * and direct() share one session, named by an option in the first and by the environment in the
 * second, so what one run leaves there is found by the next. screen() and where() ask dosrun about
 * that session, while state() and write_state() go straight to its file.
 */
#include "tests/box.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/config_testing.h"

namespace e2e {

void copy_sample_box(const TempDir& drive) {
  // The sample is found from this source file's own path, two folders up, so the source tree must
  // still be there when the tests run.
  const std::filesystem::path sample =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "sample/box";
  std::filesystem::copy(sample, drive / "BOX", std::filesystem::copy_options::recursive);
}

std::string directory_file(const std::vector<Record>& records) {
  std::string file;
  for (const Record& record : records) {
    // Each record starts as 128 blanks, and replacing as many bytes as a text has keeps that
    // length. The subject has room for 128 - 35 = 93 bytes; "PA3ABC" fills 6 of the 7 before the
    // next field at 21.
    std::string r(128, ' ');
    r[0] = 'B';
    r[2] = static_cast<char>(record.number_byte);
    r.replace(14, record.from.size(), record.from);
    r.replace(21, record.to.size(), record.to);
    r.replace(28, record.date.size(), record.date);
    r.replace(35, record.subject.size(), record.subject);
    file += r;
  }
  return file;
}

std::string message_file(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08d.MES", number);
  return std::string("BOX/mail/") + name;
}

// session_ is built from session_dir_, which must therefore stay declared before it.
Box::Box() : session_(session_dir_ / "s") {}

std::string Box::state() const {
  std::ifstream in(state_file(), std::ios::binary);
  if (!in) throw std::runtime_error("no state file " + state_file());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The path has to match state_file(), which is the folder "s" chosen in the constructor plus
// "/state".
void Box::write_state(const std::string& text) const { session_dir_.write("s/state", text); }

void Box::write_config(std::string_view output, std::string_view limit) const {
  drive_.write("BOX/pkt_bx.cfg", common::testing::config_file("C:\\BOX", output, limit));
}

void Box::write_directory(const std::vector<Record>& records) const {
  drive_.write("BOX/pkthost.dms", directory_file(records));
}

void Box::write_message(int number, const std::string& text) const {
  drive_.write(message_file(number), text);
}

Result Box::dosrun(const std::vector<std::string>& words, RunOptions options) const {
  std::vector<std::string> arguments = {"--session",          session_, "--drive",
                                        "C=" + drive_.path(), "--cd",   "C:\\BOX"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  if (options.cwd.empty()) options.cwd = drive_.path();
  options.env.emplace("COMSPEC", std::nullopt);
  return run("dosrun", arguments, options);
}

Result Box::direct(const std::string& program, const std::vector<std::string>& words,
                   RunOptions options) const {
  if (options.cwd.empty()) options.cwd = drive_.path();
  // Assignment overrides a PKTBX_SESSION in the options, whereas emplace below keeps a COMSPEC
  // they set.
  options.env["PKTBX_SESSION"] = session_;
  options.env.emplace("COMSPEC", std::nullopt);
  return run(program, words, options);
}

std::vector<std::string> Box::screen() const {
  const Result shown = run("dosrun", {"--session", session_, "--screen"});
  // The ASSERT macros need a void function, so a failed run is recorded here and the rows are
  // still returned.
  EXPECT_EQ(shown.status, 0) << shown.err;
  std::vector<std::string> rows;
  std::istringstream in(shown.out);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

std::string Box::where() const {
  const Result shown = run("dosrun", {"--session", session_, "--where"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  return shown.out;
}

}  // namespace e2e
